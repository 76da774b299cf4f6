// Writes contacts as vCard 3.0 cards, one file per writer, through the vCard
// codec of the calling thread.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/QXCContact.h"
#include "core/QXCContactGroup.h"

class QXCVcfWriter {
  public:
    // Empties the folder (which gets a final "/") and derives the output path:
    // folder + the file name's base name without "?", "'", "/", "*", "<", ">",
    // "|" and '"' + ".vcf". The number of contacts does not change the output.
    QXCVcfWriter(const std::string& folder, const std::string& fileName, int contactsCount);
    // Closes the file when it is still open and this is the thread that opened it
    // (the codec's file slot belongs to that thread).
    ~QXCVcfWriter();
    QXCVcfWriter(const QXCVcfWriter&) = delete;
    QXCVcfWriter& operator=(const QXCVcfWriter&) = delete;

    // Creates the file. 0, or -1 when it cannot be created.
    int open();
    // Writes one card: the contact with the names of its groups as categories.
    // 0, or -1 once a write has failed (a full disk).
    int writeContact(const QXCContact& contact,
                     const std::vector<std::shared_ptr<QXCContactGroup>>& groups);
    // Closes the file; a second call does nothing. 0, or -1 when a write
    // failed (a full disk): the file is then removed, so that no cut-off
    // file is taken for an export.
    int close();
    std::string getOutputFilePath() const { return outputPath_; }

  private:
    std::string folder_;
    std::string fileName_;
    std::string outputPath_;
    bool opened_ = false;
    std::thread::id openedOn_;
};
