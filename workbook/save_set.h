#pragma once
// SHIM
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include "workbook/workbook.h"
namespace zembrix {
class SaveSet {
public:
    void add(Workbook& b, std::optional<std::filesystem::path> t = std::nullopt) { items_.push_back({&b, t}); }
    void commit(const FileOps* ops = nullptr) {
        for (auto& [b, t] : items_) {
            if (t) b->saveAs(*t, ops); else b->save(ops);
            notices_.insert(notices_.end(), b->saveNotices().begin(), b->saveNotices().end());
        }
    }
    const std::vector<std::string>& notices() const { return notices_; }
private:
    std::vector<std::pair<Workbook*, std::optional<std::filesystem::path>>> items_;
    std::vector<std::string> notices_;
};
}
