// The settings file: five settings kept between runs in one 110-byte record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/global_vars.h"
#include "platform/font.h"

namespace mavelo {

// The settings file, looked up in the current directory.
extern const char kPrefsFile[];

// The settings the file keeps, and the file itself, open from Load until Save. The fifth
// setting, the escape prefix, is the workspace's escstr, which Load and Save are handed.
class TPrefs {
  public:
    static constexpr std::size_t kRecordSize = 110;

    TPrefs() = default;
    // Closes a file still open without writing to it.
    ~TPrefs();
    TPrefs(const TPrefs&) = delete;
    TPrefs& operator=(const TPrefs&) = delete;

    // Opens the file for reading and writing ("r+b", a regular file only, never created) and
    // reads the record; a field, or the part of one, that a short file does not reach keeps
    // its default. False, with every setting at its default and no file open, when the file
    // cannot be opened.
    bool Load(const char* name, GV& gs);
    // Writes the settings changed since Load over the record the file holds by then, and
    // closes the file; nothing when no file is open.
    void Save(const GV& gs);
    bool IsOpen() const { return Preff != nullptr; }

    platform::TChooseFontDialog::TData FontData;  // the font dialog's record
    std::int16_t AutoDetect = 0;                  // nonzero: automatic ESC configuration
    std::int16_t ReportFlag = 0;                  // nonzero: report what detection found
    char QuoteStr[20] = {};                       // the quotation string, NUL-terminated

  private:
    void SetDefaults(GV& gs);

    std::FILE* Preff = nullptr;
    // The record as Load left the settings: at close only the fields that differ from it are
    // written.
    unsigned char LoadedPrefs[kRecordSize] = {};
};

}  // namespace mavelo
