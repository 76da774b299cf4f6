// The old version's translation sheet: reading back a sheet of N texts (the
// three columns "Key", "English", "Translation", every text translated), as
// the revised translation is read when the old version opens. The string
// table of N texts is written for the run in a folder of its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>

#include "oldversion/engine/CommonUtilObject.h"
#include "oldversion/engine/MyTranslationHelper.h"
#include "platform/foundation/AppHome.h"
#include "tests/support/TempFolder.h"

namespace {

struct TranslationSheet {
    std::string dir;
    std::string sheet;
    bool written = false;

    explicit TranslationSheet(int texts) {
        dir = scratch::makeFolder("qxbench_translation_");
        setenv("TABULON_HOME", dir.c_str(), 1);
        AppHome(dir).ensureFolders();
        CommonUtilObject::setPreferredLanguages(std::vector<std::string>{"en"});
        const std::string resources = dir + "/resources";
        AppHome::makeFolders(resources + "/strings/en", 0700);
        std::ofstream table(resources + "/strings/en/Localizable.json");
        std::ofstream order(resources + "/" + MyTranslationHelper::kOrderFileName);
        table << "{";
        for (int i = 0; i < texts; ++i) {
            const std::string text = "Text number " + std::to_string(i) + " of the old version";
            table << (i ? ",\n" : "\n") << '"' << text << "\": \"" << text << '"';
            order << '"' << text << "\"\n";
        }
        table << "\n}\n";
        table.close();
        order.close();

        MyTranslationHelper& helper = MyTranslationHelper::shared();
        helper.setResourcesPath(resources);
        helper.setTransalitonDictionary(std::nullopt);
        for (int i = 0; i < texts; ++i) {
            helper.updateTranslation("Texte numéro " + std::to_string(i) + " de l’ancienne version",
                                     "Text number " + std::to_string(i) + " of the old version");
        }
        sheet = CommonUtilObject::documentFilePath() + helper.defaultFileName();
        written = helper.exportToFile(sheet);
    }
    ~TranslationSheet() { scratch::removeFolder(dir); }
};

void BM_TranslationSheetImport(benchmark::State& state) {
    const int texts = static_cast<int>(state.range(0));
    static std::map<int, TranslationSheet> sheets;
    const TranslationSheet& sheet = sheets.try_emplace(texts, texts).first->second;
    if (!sheet.written) return state.SkipWithError("the sheet was not written");
    MyTranslationHelper& helper = MyTranslationHelper::shared();
    for (auto _ : state) {
        helper.setTransalitonDictionary(std::nullopt);
        if (!helper.importFromFile(sheet.sheet)) return state.SkipWithError("the sheet was not read");
    }
    // The overlay starts from the string table: the sheet's last row shows
    // that the translations were read.
    const std::string last = std::to_string(texts - 1);
    if (helper.transalitonDictionary()["Text number " + last + " of the old version"] !=
        "Texte numéro " + last + " de l’ancienne version") {
        state.SkipWithError("the translations were not read");
    }
    state.SetItemsProcessed(state.iterations() * texts);
}
BENCHMARK(BM_TranslationSheetImport)
    ->ArgName("texts")
    ->Arg(45)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
