#pragma once
// Answers the windows' dialogs in tests and records what they showed.
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

#include "widgets/dialogs.h"

namespace zembrix::test {

struct ShownDialog {
    enum class Kind { Warning, Error, Failure, Question };
    Kind kind;
    QString text;
};

class FakeDialogs final : public Dialogs {
public:
    void warning(QWidget*, const QString& text) override { shown.push_back({ShownDialog::Kind::Warning, text}); }
    void error(QWidget*, const QString& text) override { shown.push_back({ShownDialog::Kind::Error, text}); }
    void failure(QWidget*, const QString& text) override { shown.push_back({ShownDialog::Kind::Failure, text}); }
    bool ask(QWidget*, const QString& text) override {
        shown.push_back({ShownDialog::Kind::Question, text});
        const bool yes = !yesAnswers.empty() && yesAnswers.front();
        if (!yesAnswers.empty()) yesAnswers.pop_front();
        return yes;
    }
    std::optional<QString> chooseFile(QFileDialog&) override {
        ++fileDialogs;
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer.swap(answers.front());
            answers.pop_front();
        }
        return answer;
    }

    // Several files at once when the next answer is a list; otherwise the single answers above.
    QStringList chooseFiles(QFileDialog& dialog) override {
        if (manyAnswers.empty()) return Dialogs::chooseFiles(dialog);
        ++fileDialogs;
        QStringList answer = manyAnswers.front();
        manyAnswers.pop_front();
        return answer;
    }

    int run(QDialog& dialog) override {
        ran.push_back(&dialog);
        return onRun ? onRun(dialog) : 0;
    }

    // Answers the other dialogs in turn (QDialog::Rejected when unset).
    std::function<int(QDialog&)> onRun;
    std::vector<QDialog*> ran;
    // The file dialog's next answers; nothing means the user cancelled.
    std::deque<std::optional<QString>> answers;
    std::deque<QStringList> manyAnswers;
    // The questions' next answers, true for "是"; "否" when unset.
    std::deque<bool> yesAnswers;
    std::vector<ShownDialog> shown;
    int fileDialogs = 0;
};

}  // namespace zembrix::test
