// Start-up: JPEG support, Qt's Chinese texts, the application title, the main
// window, then the About window hidden, the event loop, exit code 0.
#include <QApplication>

#include "about/About.h"
#include "app/Main.h"
#include "widgets/look.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zembrix::RequireJpegSupport();
    zembrix::LoadQtChinese();
    // The name only, never a display name: Qt would append that to every caption.
    QApplication::setApplicationName(zembrix::kApplicationTitle);
    QApplication::setWindowIcon(zembrix::MainIcon());

    zembrix::WidgetDialogs dialogs;
    // The single main window; closing it ends the event loop and the program.
    zembrix::TMainForm MainForm(dialogs);
    zembrix::TAboutForm aboutForm;
    zembrix::AboutForm = &aboutForm;

    MainForm.show();
    QApplication::exec();
    zembrix::AboutForm = nullptr;
    return 0;
}
