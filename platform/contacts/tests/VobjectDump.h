// python3-vobject's reading of a card: tests/fixtures/vcard/vobject_dump.py
// prints each property of each card as vobject reads it, a line each
// ("NAME[TYPE,...|label]=value"), for the tests to compare with what the
// card writer wrote.
#pragma once

#include <fstream>
#include <string>

#include "tests/support/IndependentPrograms.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TempFolder.h"

namespace vobject {

// The dump of the vCard file at `path`; with `params`, each line gives the
// property's parameters besides TYPE too ("NAME[TYPE,...|label|P=v;...]=value").
inline shell::Run dumpFile(const std::string& path, bool params = false) {
    return shell::run(std::string(::independent::kPython) + " " + TABULON_FIXTURES +
                      "/vcard/vobject_dump.py " + (params ? "--params " : "") + shell::quoted(path));
}

// The dump of `text`, written to a file of its own for the reading.
inline shell::Run dumpText(const std::string& text, bool params = false) {
    scratch::Folder dir("qxcard_");
    const std::string path = dir.path() + "/card.vcf";
    std::ofstream(path, std::ios::binary) << text;
    return dumpFile(path, params);
}

}  // namespace vobject
