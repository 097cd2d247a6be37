// How the history fails: what went wrong and a message naming the database.  The command turns a
// kind into its exit status; the store knows nothing of exit statuses.
#pragma once

#include <string>

namespace korva::store {

struct StoreError {
    enum class Kind {
        Missing,      // there is no history, or it cannot be opened for reading
        Damaged,      // the file is no history, a damaged one, or one of a newer schema
        CannotWrite,  // the history cannot be opened or changed for writing
        Busy,         // another run held the database past the wait
        Io,           // reading or writing failed part way
    };
    Kind kind = Kind::Io;
    std::string message;
};

}  // namespace korva::store
