// The single text source of the old version. Keys are the English texts; the
// application's string tables live under the old version's resources folder
// (strings/<language>/Localizable.json), with English as the reference. On top
// of them an optional overlay holds the user's own translations, written out as
// (and read back from) the three-column translation sheet "localizable-<lang>.xls".
//
// Messages that are translated and then filled with values go through
// localizedFormat(), which never lets a bad translation reach the formatter:
// a translation whose placeholders do not fit the values gives the English text.
//
// One process-wide instance. Look-ups may run on any thread; the overlay is
// guarded by the instance's lock, which is never held while a sheet is read
// or written (that file work runs outside it, one sheet at a time, and its
// result is put in place under the lock). Making the instance reads no file:
// the key order and the current language's table are read by loadTables(),
// which the application runs on a worker at start, so that the screens'
// look-ups find them in memory. A look-up that finds its table not yet read
// reads it itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "oldversion/engine/SafeFormatter.h"

class MyTranslationHelper {
  public:
    using Table = std::map<std::string, std::string>;

    static constexpr const char* kOrderFileName = "Localizable.strings.order";
    static constexpr const char* kTableName = "Localizable";

    static MyTranslationHelper& shared();

    // The old version's resources ($TABULON_RESOURCES or the application's
    // resources folder, then "oldversion"). Setting it re-reads the key order.
    static std::string defaultResourcesPath();
    void setResourcesPath(const std::string& path);
    std::string resourcesPath() const;

    // Reads the key order and the table of the current language unless they
    // are in memory already, on the calling thread (a worker: the files are
    // read outside the instance's lock, so look-ups meanwhile do not wait for
    // them). One load at a time: a second caller waits for the first.
    void loadTables();
    // True when the key order and the current language's table are in memory:
    // a look-up then reads no file.
    bool tablesInMemory() const;
    // Called before each file the instance reads (tables, key order, sheet),
    // on the reading thread (tests hold a read with it); empty: none.
    static void setReadGateForTesting(std::function<void()> gate);

    // Look-up.
    std::string localizedStringForKey(const std::string& key);
    std::string localizedStringForKey(const std::string& key, const std::string& language);
    // The translated format filled with the values (see SafeFormatter::formatWithFallback).
    std::string localizedFormat(const std::string& key, const std::vector<FormatArg>& args);
    std::string currentLanguage() const;
    // "localizable-%@.xls" with the language of the first call of the run.
    std::string defaultFileName();

    // Overlay and sheet.
    bool exportToFile(const std::string& path);
    bool exportRevisedToFile(const std::string& path);
    // Reads a translation sheet back into the overlay: only a file named
    // defaultFileName(); the first row whose first cell holds a text is the
    // header row ("Key" and "Translation", any case, blanks ignored); rows with
    // an empty key are skipped; a translation that loses a format parameter of
    // the table's text is logged and left out. The result becomes the overlay.
    bool importFromFile(const std::string& path);
    // Follows the "Revise_Translation" setting when the old version opens: the
    // overlay is switched on or off, and when on and absent it is read from the
    // user's sheet in the shared documents folder if there is one. False (and
    // logged) when that sheet exists but cannot be read.
    bool applySetting(bool reviseTranslation);
    bool isRevised();
    bool isModified() const;
    // Stores an edit in the overlay (built first when absent, as prepareOverlay()).
    bool updateTranslation(const std::string& text, const std::string& key);
    // Builds the overlay when absent: from the user's sheet in the shared
    // documents folder when there is one (a sheet that cannot be read is kept
    // aside and logged), else from the current table, else the English one.
    // Reads files on the calling thread (a worker), so that the edits that
    // follow find the overlay in memory. False when there is none to build.
    bool prepareOverlay();
    static bool isParamsOK(const std::string& reference, const std::string& translation);
    // Keys of the English table in sheet order; nullopt when there is none.
    std::optional<std::vector<std::string>> getTranslationKeys();
    // One key with its text in a language and its English text, each as
    // localizedStringForKey(key, language) gives it.
    struct KeyTexts {
        std::string key;
        std::string text;
        std::string english;
    };
    // The keys of getTranslationKeys() with their texts in `language` and in
    // English; nullopt when there is no English table. Each table is read
    // once, on the calling thread (a worker), with no lock held.
    std::optional<std::vector<KeyTexts>> translationTexts(const std::string& language);
    // Negative, 0 or positive by the positions of the key order.
    int compareTranslationKey(const std::string& a, const std::string& b) const;

    // Sheet writing steps.
    int32_t exportExcelBegin(size_t entryCount, const std::string& path);
    int32_t exportAnEntry(const std::string& key, const std::string& englishText,
                          const std::string& translation);
    int32_t exportExcelEnd();

    // Accessors.
    bool enable() const;
    void setEnable(bool enable);
    bool modified() const;
    void setModified(bool modified);
    bool hasOverlay() const;
    Table transalitonDictionary() const;
    void setTransalitonDictionary(std::optional<Table> overlay);
    std::map<std::string, int64_t> keyOrderDictionary() const;
    const std::vector<std::string>& columnHeaders() const { return columnHeaders_; }
    int colNum() const { return colNum_; }
    int rowNo() const { return rowNo_; }
    int rowNum() const { return rowNum_; }

    // Parses the key order resource (UTF-16 with a mark, or UTF-8; LF or CRLF lines).
    static std::map<std::string, int64_t> parseKeyOrder(const std::string& bytes);
    // Reads a table of the resources; nullopt when it is missing or unreadable.
    std::optional<Table> readTable(const std::string& language) const;

  private:
    MyTranslationHelper();
    // Counts a file read on the watched thread and passes the test's gate.
    static void noteFileRead();
    static std::optional<Table> readTableAt(const std::string& resources, const std::string& language);
    static std::map<std::string, int64_t> readKeyOrderAt(const std::string& resources);
    // The table language for a list of preferred languages: the first whose
    // folder (or a fallback of it) the resources hold, else English's.
    static std::string tableLanguageAt(const std::string& resources, const std::vector<std::string>& preferred);
    bool tablesInMemoryLocked(const std::vector<std::string>& preferred) const;
    std::string platformText(const std::string& key);
    // The text of `key` in `table` when it holds one that is not empty, else
    // the platform's text of the key (mutex_ held).
    std::string tableTextLocked(const std::string& key, const std::optional<Table>& table);
    // The keys of `table` in sheet order (mutex_ held).
    std::vector<std::string> sortedKeysLocked(const Table& table) const;
    std::string currentTableLanguage() const;
    // What a read of the user's sheet needs of the instance (under its lock).
    struct SheetRead {
        std::string sheet;  // the user's sheet in the shared documents folder
        std::string resources;
        std::string language;  // of the current table
    };
    SheetRead sheetReadLocked();
    // The overlay a sheet gives: the current table's texts with the sheet's
    // translations over them; nullopt when the sheet cannot be read. Reads
    // the files on the calling thread, with no lock of the instance held.
    static std::optional<Table> readSheetAt(const std::string& path, const std::string& resources,
                                            const std::string& language);
    // prepareOverlay() with sheetMutex_ held by the caller.
    bool prepareOverlaySheetHeld();
    // Makes `overlay` the overlay unless one came meanwhile; one read from
    // the user's sheet (`fromSheet`) is what the sheet holds: modified cleared.
    void installOverlay(Table overlay, bool fromSheet);
    std::string defaultFileNameLocked();
    bool writeSheet(const std::string& path, const std::vector<std::string>& keys,
                    const Table& english, const Table& translations);

    mutable std::mutex mutex_;
    // Held by loadTables() for its whole read.
    std::mutex loadMutex_;
    // Held by each read or write of a sheet for its whole file work, so that
    // one at a time builds the overlay or touches the sheet. Taken before
    // mutex_, which is held only to take what the work needs and to put its
    // result in place: look-ups never wait for the files.
    std::mutex sheetMutex_;
    bool keyOrderRead_ = false;
    bool enable_ = false;
    bool modified_ = false;
    int colNum_ = 0;
    int rowNo_ = 0;
    int rowNum_ = 0;
    std::optional<Table> transalitonDictionary_;
    std::map<std::string, int64_t> keyOrderDictionary_;
    std::vector<std::string> columnHeaders_;
    std::string resourcesPath_;
    std::string defaultFileName_;
    // Tables read so far, by language folder.
    std::map<std::string, std::optional<Table>> tables_;
    // The table language chosen for a list of preferred languages.
    mutable std::optional<std::pair<std::vector<std::string>, std::string>> languageCache_;
};
