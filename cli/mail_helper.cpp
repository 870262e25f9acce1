// Finds mavelo-conv-mail from the path of the running program, as git finds its commands:
// the installed layout puts it in a folder of its own under the prefix (MAVELO_MAIL_FROM_BINDIR,
// relative to the folder of mavelo-conv), a build folder beside mavelo-conv.
#include "mail_helper.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/output.h"

namespace mavelo::cli {
namespace {

constexpr int kExitBadInput = 2;
const char kProgram[] = "mavelo-conv-mail";

// The folder of the running program, "" when it cannot be read.
std::string own_folder() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

int exec_mail(int argc, char** argv) {
    const std::string folder = own_folder();
    if (folder.empty()) {
        complain(std::string("cannot find the mail command: the path of this program cannot be "
                             "read: ") +
                 std::strerror(errno));
        return kExitBadInput;
    }
    const std::string folders[] = {folder + "/" MAVELO_MAIL_FROM_BINDIR, folder};
    for (const std::string& f : folders) {
        const std::string path = f + "/" + kProgram;
        std::vector<char*> args{const_cast<char*>(path.c_str())};
        args.insert(args.end(), argv + 2, argv + argc);
        args.push_back(nullptr);
        ::execv(path.c_str(), args.data());
        // A program that is there but cannot run is the one to tell of.
        if (errno != ENOENT && errno != ENOTDIR) {
            complain("cannot run the mail command '" + path + "': " + std::strerror(errno));
            return kExitBadInput;
        }
    }
    complain(std::string("cannot run the mail command: no ") + kProgram + " in '" + folders[0] +
             "' or in '" + folders[1] + "'");
    return kExitBadInput;
}

}  // namespace mavelo::cli
