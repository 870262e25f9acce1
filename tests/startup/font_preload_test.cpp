// The start-up font thread as the program uses it: made before the QApplication, told when the
// application exists, waited for at the end. Each case runs in a fresh process, where nothing
// else has loaded fonts. What the thread prepares is seen in the process's memory map (fontconfig
// maps its font caches as it loads its configuration) and in the calls Qt makes to fontconfig,
// counted per thread: listing the fonts fills Qt's font database, sorting them finds a font's
// fallbacks, and Qt keeps both for the whole process; matching finds the editor's font family,
// which the program keeps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/font.h"
#include "platform/preload.h"

namespace {

const pthread_t g_main_thread = pthread_self();

struct Calls {
    std::atomic<int> main{0}, other{0};
    void count() { ++(pthread_equal(pthread_self(), g_main_thread) ? main : other); }
};
Calls g_lists, g_sorts, g_matches;

template <class F>
F next_definition(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Qt's calls to fontconfig reach these first, then fontconfig's own.
extern "C" FcFontSet* FcFontList(FcConfig* config, FcPattern* p, FcObjectSet* os) {
    using F = FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*);
    static const F real = next_definition<F>("FcFontList");
    g_lists.count();
    return real(config, p, os);
}
extern "C" FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    using F = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
    static const F real = next_definition<F>("FcFontMatch");
    g_matches.count();
    return real(config, p, result);
}
extern "C" FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp,
                                 FcResult* result) {
    using F = FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*);
    static const F real = next_definition<F>("FcFontSort");
    g_sorts.count();
    return real(config, p, trim, csp, result);
}

namespace mavelo {
namespace {

// fontconfig's cache files mapped into the process.
int fontconfig_caches() {
    int n = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/fontconfig/") != std::string::npos &&
            line.find(".cache-") != std::string::npos)
            ++n;
    return n;
}

TEST(FontPreload, LoadsTheFontConfigurationThenQtsFontsForTheMainThread) {
    ASSERT_EQ(fontconfig_caches(), 0) << "fonts were loaded before the test began";
    // Without an application the thread loads the font configuration, touches nothing of Qt's
    // and ends, so that a program that stops before its QApplication does not hang at exit.
    { platform::TFontPreload released; }
    EXPECT_GT(fontconfig_caches(), 0) << "the font configuration was not loaded";
    EXPECT_EQ(g_lists.other + g_sorts.other, 0);

    platform::TFontPreload fonts;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "startup_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_EQ(g_lists.main + g_sorts.main, 0) << "the application looked fonts up by itself";
    fonts.ApplicationReady();
    fonts.Wait();
    EXPECT_GT(g_lists.other, 0) << "the thread did not fill Qt's font database";
    EXPECT_GT(g_sorts.other, 0) << "the thread did not find the default font's fallbacks";
    fonts.Wait();  // a second wait returns at once

    // The main thread finds both ready: it lists and sorts no fonts for them again.
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
    EXPECT_GT(QFontMetrics(QFont()).height(), 0);
    EXPECT_EQ(g_lists.main, 0);
    EXPECT_EQ(g_sorts.main, 0);

    // The editor's font family was looked up by the thread: the main thread finds it ready.
    EXPECT_GT(g_matches.other, 0);
    const int matches = g_matches.main;
    EXPECT_FALSE(platform::JapaneseFixedFamily().isEmpty())
        << "no fixed-pitch font with Japanese glyphs is installed";
    EXPECT_EQ(g_matches.main, matches) << "the main thread looked the family up again";
}

}  // namespace
}  // namespace mavelo
