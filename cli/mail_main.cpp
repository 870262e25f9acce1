// mavelo-conv-mail: the mail command as a program of its own, which `mavelo-conv mail` runs,
// so that decode, encode and detect load nothing of GMime and GLib.
#include <signal.h>

#include <vector>

#include "cli/mail_command.h"
#include "cli/standard_streams.h"

int main(int argc, char** argv) {
    mavelo::cli::open_standard_streams();
    // Past a file-size limit a write fails with a message instead of the signal ending the run.
    ::signal(SIGXFSZ, SIG_IGN);
    // The command reads its arguments after "mail", as in "mavelo-conv mail ...".
    static char kMail[] = "mail";
    std::vector<char*> args{argv[0], kMail};
    args.insert(args.end(), argv + 1, argv + argc);
    args.push_back(nullptr);
    return mavelo::cli::run_mail(static_cast<int>(args.size() - 1), args.data());
}
