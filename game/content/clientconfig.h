#pragma once
// ClientConfig: the player's own settings, kept in "config.json" in the per-user data folder:
// language, music and sound volume, two display switches and two marks for hints already seen.
// g_currentLanguageId carries the chosen language to the game-data loading thread.
#include <cstdint>
#include <string>

#include "type/kvstring.h"

// The language the loading thread selects: 1 "english", 2 "chinese". English until a
// configuration says otherwise, the same language the configuration record starts with.
extern int32_t g_currentLanguageId;

class ClientConfig {
public:
    static constexpr const char* FILE_NAME = "config.json";

    // "config.json" in the per-user data folder: the program's working folder may be the build
    // folder or an installation the player cannot write to.
    static Kelvane::IString UserPath();

    // Reads the player's file. When it does not exist yet, a "config.json" left in the working
    // folder by an earlier version is taken over once: copied into the per-user folder and read.
    void Load();
    // The same with the two places given.
    void Load(const Kelvane::IString& path, const Kelvane::IString& formerPath);
    // Reads the file: missing, unreadable or empty keeps the defaults (an unreadable file logs
    // "Bad file when reading : %s"); otherwise see LoadFromText.
    void Load(const Kelvane::IString& path);
    // Takes the members of a JSON object by their exact names: integers as JSON integers or
    // truncated floating numbers (other types give 0), switches as JSON booleans (other types
    // give false); other keys are ignored. Then sets g_currentLanguageId to languageId.
    void LoadFromText(const std::string& text);
    // Writes all seven fields to the player's file (safely: temporary file, then rename); a
    // failure logs "Bad file when saving : %s" and changes nothing.
    void Save() const;
    void Save(const Kelvane::IString& path) const;
    std::string ToText() const;

    int32_t languageId = 1;
    int32_t musicVolume = 100;
    int32_t soundVolume = 100;
    bool showMusicVersion = true;
    bool knowTrash = false;
    bool knowOperation = false;
    bool enableTouchPannel = false;
};
