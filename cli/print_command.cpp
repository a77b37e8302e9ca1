// The part of print both programs share, without Qt: the usage, the command line's refusals,
// and the command line kept for zembrix-print.
#include "cli/print_command.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/usage.h"
#include "messages/message.h"
#include "pages/page_model.h"

namespace zembrix::cli {
namespace {

std::vector<std::string>& commandLine() {
    static std::vector<std::string> line;
    return line;
}

// The documents' keys, or each key with its name, as the usage and the refusals list them.
std::string documentList(bool withTitles) {
    std::string list;
    for (const pages::DocumentKind& kind : pages::documentKinds()) {
        if (!list.empty()) list += render(MessageId::CliListSeparator);
        list += withTitles ? render(Message(MessageId::CliUsageDocument, {kind.key, kind.title})) : kind.key;
    }
    return list;
}

std::vector<pages::Kind> chosenKinds(const std::string& text) {
    if (text == "all") return pages::allKinds();
    std::vector<pages::Kind> kinds;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string key = text.substr(at, comma - at);
        const std::optional<pages::Kind> kind = pages::kindByKey(key);
        if (!kind) throw UsageError(Message(MessageId::CliUnknownDocument, {key, documentList(false)}));
        if (std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) kinds.push_back(*kind);
        at = comma + 1;
    }
    return kinds;
}

// The usage's second column: where it starts, and how wide its lines run (a Chinese character is two wide).
constexpr std::size_t kColumn = 44;
constexpr std::size_t kColumnWidth = 51;

// text in the usage's second column, a line each "\n" and wherever a line is full. A run of
// ASCII letters stays whole; a closing mark stays with what it closes, an opening one with what follows.
std::string intoColumn(std::string_view text) {
    const auto isAscii = [](unsigned char c) { return c > ' ' && c < 0x80; };
    const auto closing = [](std::string_view c) {
        return c == "、" || c == "，" || c == "。" || c == "；" || c == "：" || c == "）";
    };
    std::string out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view paragraph = text.substr(at, end - at);
        // Pieces that are not broken: where they start, their length and their width.
        struct Unit {
            std::size_t from, size, width;
        };
        std::vector<Unit> units;
        bool glue = false;  // the last piece was an opening mark
        for (std::size_t i = 0; i < paragraph.size();) {
            const auto c = static_cast<unsigned char>(paragraph[i]);
            std::size_t n = 1;
            std::size_t width = 1;
            if (isAscii(c)) {
                while (i + n < paragraph.size() && isAscii(static_cast<unsigned char>(paragraph[i + n]))) ++n;
                width = n;
            } else if (c >= 0x80) {
                while (i + n < paragraph.size() && (static_cast<unsigned char>(paragraph[i + n]) & 0xC0) == 0x80) ++n;
                width = 2;
            }
            const std::string_view piece = paragraph.substr(i, n);
            if (c != ' ' && !units.empty() && (glue || closing(piece))) {
                units.back().size += n;
                units.back().width += width;
            } else {
                units.push_back({i, n, width});
            }
            glue = piece == "（";
            i += n;
        }
        std::size_t used = 0;
        out.append(kColumn, ' ');
        for (const Unit& unit : units) {
            const std::string_view piece = paragraph.substr(unit.from, unit.size);
            if (used > 0 && used + unit.width > kColumnWidth) {
                out += '\n';
                out.append(kColumn, ' ');
                used = 0;
                if (piece == " ") continue;
            }
            out += piece;
            used += unit.width;
        }
        out += '\n';
        at = end + 1;
    }
    return out;
}

}  // namespace

PrintTarget PrintTargetOf(const PrintRequest& request) {
    PrintTarget target;
    target.kinds = chosenKinds(request.documents);
    const std::filesystem::path& file = request.lists.files.at(0).path;
    const std::filesystem::path beside = request.lists.files.size() > 1
                                             ? file.parent_path() / (render(MessageId::CliPrintSetName) + ".pdf")
                                             : std::filesystem::path(file).replace_extension(".pdf");
    target.output = request.output.empty() ? beside : std::filesystem::path(request.output);
    for (const ListFile& list : request.lists.files) {
        if (target.output == list.path)
            throw UsageError(Message(MessageId::CliPdfNamedAsWorkbook, {target.output.string()}));
    }
    return target;
}

void KeepCommandLine(int argc, char** argv) {
    commandLine().assign(argv, argv + std::max(argc, 0));
}

const std::vector<std::string>& KeptCommandLine() {
    return commandLine();
}

std::string PrintUsage() {
    return render(MessageId::CliUsagePrint) +
           intoColumn(render(Message(MessageId::CliUsagePrintText, {documentList(true)})));
}

}  // namespace zembrix::cli
