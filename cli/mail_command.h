// mavelo-conv mail: mail archives repaired message by message.
#pragma once

namespace mavelo::cli {

// Runs "mavelo-conv mail ..." (argv[1] is "mail"); returns the exit status.
int run_mail(int argc, char** argv);

}  // namespace mavelo::cli
