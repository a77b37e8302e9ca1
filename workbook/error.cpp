/*
 * Turns an exception into text for the user: engine errors keep their own message, while running
 * out of memory and anything else get fixed texts.
 */
#include "workbook/error.h"

#include <new>

#include "arrange/engine.h"

namespace zembrix {

std::string userMessage(const std::exception& e) {
    if (dynamic_cast<const WorkbookError*>(&e) != nullptr ||
        dynamic_cast<const ArrangeError*>(&e) != nullptr) {
        return e.what();
    }
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
        return "内存不足，操作没有完成，文件没有改动。请关闭其他程序后重试。";
    return "程序内部出错，操作没有完成，文件没有改动。请把这个工作簿和操作步骤告诉开发者。";
}

}  // namespace zembrix
