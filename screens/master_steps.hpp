// What the screen programs show while they take the master file's lock and copy the master file
// to its backup: the steps of common/master, drawn on the console.
#pragma once

#include <vector>

#include "common/master.hpp"
#include "platform/console.hpp"

namespace korva {

// Draws the master file's steps.  While another run holds the lock the cursor shows "Master file
// in use, waiting " and the seconds left; once the lock is taken the screen and the cursor are
// put back as they were, so the run's screen reads as without a wait.  The copy shows "Backing
// up Master file..... " in light green and "Completed" in white.
class MasterStepsOnScreen : public MasterStepObserver {
public:
    explicit MasterStepsOnScreen(Console& console) : console_(console) {}

    void lockWaiting(int secondsLeft) override;
    void lockTaken() override;
    void copyBegun() override;
    void copyDone() override;

private:
    Console& console_;
    // The screen before the wait's text, put back once the lock is taken.
    std::vector<Cell> before_;
    int col_ = 0;
    int row_ = 0;
    int shown_ = -1;
};

// "File not found", as a line in the colour in effect: the master file could not be opened for
// its copy.
void showMasterNotFound(Console& console);

// "Config File not found", as a line: korva.cfg could not be opened.
void showConfigNotFound(Console& console);

}  // namespace korva
