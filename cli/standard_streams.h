// The standard streams a program was started with. One that was closed (`prog >&-`) is opened
// on /dev/null before the program opens anything, so that no file it opens takes that number:
// the messages meant for standard output would land in the report, the archive or whatever
// file came next. The program then refuses to read or write the stream that was closed.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace mavelo::cli {

struct StandardStreams {
    bool in = true, out = true, err = true;  // false: closed when the program started
};

inline StandardStreams& standard_streams() {
    static StandardStreams streams;
    return streams;
}

// Call first in main(). Returns which streams were open.
inline const StandardStreams& open_standard_streams() {
    StandardStreams& s = standard_streams();
    bool* open[] = {&s.in, &s.out, &s.err};
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        *open[fd] = false;
        // The lowest free number: this one, since those below it are open by now.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return s;
}

}  // namespace mavelo::cli
