#pragma once
// ccBoard: a board's identity in the process-wide board list (name, index in
// registration order, non-volatile memory). Boards live from module
// enumeration to the end of the process; the module registry owns them.
#include <cstdint>
#include <memory>
#include <string>

#include "acq/board/board_info.h"
#include "std/except/board_errors.h"

class ccBoard : public ccBoardDefs {
public:
    virtual std::u16string description() const { return {}; }
    // Negative, 0 or positive; 0 for every class here.
    virtual int32_t compareBoards(const ccBoard& a, const ccBoard& b) const;
    virtual ~ccBoard();
    // The text of the board's non-volatile memory, each byte that is not
    // printable shown as "?"; empty without a memory accessor.
    virtual std::u16string serialNumber() const;
    // Releases everything taken from the module.
    virtual void closeBoard();

    const std::u16string& name() const noexcept { return name_; }
    int32_t index() const noexcept { return index_; }
    cc_Info* info() const noexcept { return info_.get(); }

    // The board list. boardCount() waits for every pending module and sorts
    // the list the first time; board(i) throws ccBoard::BadParams outside
    // 0..count-1.
    static int32_t boardCount();
    static ccBoard& board(int32_t i);

protected:
    explicit ccBoard(std::u16string name) : name_(std::move(name)) {}
    void setInfo(cc_Info* info) { info_.reset(info); }
    void resetInfo() { info_.reset(); }

private:
    friend class cc_BoardList;
    std::u16string name_;
    int32_t index_ = -1;
    std::unique_ptr<cc_Info> info_;
};

// The longest serial number held in a board's memory.
inline constexpr int32_t kSerialNumberBytes = 16;
