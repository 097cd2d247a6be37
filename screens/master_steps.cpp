/*
 * Shows waiting for the master file's lock, and its backup, on the console. The first wait call
 * saves the whole screen and the cursor, later ones rewrite only changed seconds, and taking the
 * lock puts both back.
 */
#include "screens/master_steps.hpp"

#include <string_view>

#include "common/text.hpp"
#include "platform/screen.hpp"

namespace korva {

namespace {
constexpr std::string_view kWaitText = "Master file in use, waiting ";
}  // namespace

void MasterStepsOnScreen::lockWaiting(int secondsLeft) {
    Screen& screen = console_.screen();
    if (shown_ < 0) {
        before_ = screen.saveRect(1, 1, kScreenRows, kScreenCols);
        col_ = screen.cursorCol();
        row_ = screen.cursorRow();
        console_.write(kWaitText);
    }
    if (secondsLeft != shown_) {
        // the seconds behind the text, in window coordinates
        const int x = col_ - screen.windowLeft() + 1 + static_cast<int>(kWaitText.size());
        // The saved cursor is in screen coordinates, gotoXY takes window ones: from column 5 in a
        // window starting at column 3, x is 5 - 3 + 1 + 28 = 31.
        console_.gotoXY(x, row_ - screen.windowTop() + 1);
        console_.write(rightAlign(secondsLeft, 2));
        shown_ = secondsLeft;
    }
    console_.present();
}

void MasterStepsOnScreen::lockTaken() {
    // Without a wait, before_ holds no screen to put back.
    if (shown_ < 0) return;
    // The run goes on as if it had not waited.
    Screen& screen = console_.screen();
    screen.restoreRect(1, 1, kScreenRows, kScreenCols, before_);
    screen.setCursorAbsolute(col_, row_);
}

void MasterStepsOnScreen::copyBegun() {
    console_.textColor(10);
    console_.write("Backing up Master file..... ");
}

void MasterStepsOnScreen::copyDone() {
    console_.textColor(15);
    console_.writeLine("Completed");
}

void showMasterNotFound(Console& console) { console.writeLine("File not found"); }

void showConfigNotFound(Console& console) { console.writeLine("Config File not found"); }

}  // namespace korva
