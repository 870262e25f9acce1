// Running the mail command's own program from mavelo-conv.
#pragma once

namespace mavelo::cli {

// Replaces this process with mavelo-conv-mail, given argv[2...] ("mavelo-conv mail ARGS"): the
// program installed beside mavelo-conv's own folder, or in the same folder (a build folder).
// Returns only on a failure, with the exit status after saying why.
int exec_mail(int argc, char** argv);

}  // namespace mavelo::cli
