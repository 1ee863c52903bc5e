#pragma once

/** Whether a service finishes or undoes the interrupted promotions in its folders when it is made. Only the copy of
    the hub that holds the single-instance lock may: a copy without it could meet promotions that another copy has in
    progress, undo them, or delete a download it is writing. */
enum class StartupRecovery
{
    run,
    skip
};
