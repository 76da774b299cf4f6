// Reads the cards of a vCard 2.1 or 3.0 file into contacts, one card per
// call, through the vCard codec of the calling thread. Photos are decoded into
// "<work folder>__vcf_images__/" as vcardphoto1.jpg, vcardphoto2.jpg, ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/QXCContact.h"

class QXCVcfReader {
  public:
    // Keeps the paths; the work folder gets a final "/".
    QXCVcfReader(const std::string& filePath, const std::string& workFolder);
    // Does not close: call close() on the thread that opened the reader.
    ~QXCVcfReader() = default;
    QXCVcfReader(const QXCVcfReader&) = delete;
    QXCVcfReader& operator=(const QXCVcfReader&) = delete;

    // Empties (or creates) the photo folder, opens the file and counts its
    // cards. 0, or -1 when the file cannot be opened or is binary (its first
    // 64 KiB hold a NUL byte and no "BEGIN:VCARD").
    int open();
    int getCardCount() const { return cardCount_; }
    int getReadCount() const { return readCount_; }
    bool isEnd() const { return readCount_ >= cardCount_; }
    // Reads the next card into `contact` (a new contact) and the card's
    // categories into `groupNames` (emptied first). 1 when a card was read,
    // 0 when no further card exists or the file ends inside one, -1 when the
    // reader is not open. A card whose END line is missing ends where the
    // next card begins. A card without a property this reader takes (a bare
    // BEGIN line, a card of unknown lines) is passed over: the next card is
    // read in its place.
    int readContact(QXCContact& contact, std::vector<std::string>& groupNames);
    // The cards read so far that gave no contact: those passed over for
    // having no property, and one cut off by the end of the file.
    int getPassedOverCount() const { return passedOver_; }
    // The number (from 1) of the card at which the reading stopped because a
    // line or value in it passed VCF_MAX_VALUE_BYTES; 0 when none did. That
    // card and the rest of the file are not read.
    // A line past the bound after the last counted card (the count stops
    // there too) gives the number after that card once every card is read.
    int getRefusedCard() const {
        return refusedCard_ > 0 ? refusedCard_ : countCut_ && isEnd() ? cardCount_ + 1 : 0;
    }
    // Closes the file; harmless twice. Always 0.
    int close();

    // Parses a date in one of the accepted forms; a date without a year gets
    // the year -1. False, outputs untouched, when none fits.
    static bool parseDate(const std::string& text, int32_t& year, int32_t& month, int32_t& day);

  private:
    // The end of the input while looking for or reading card `card`: notes a
    // refused card. Always 0.
    int endOfInput(int card);

    std::string filePath_;
    std::string workFolder_;
    int cardCount_ = 0;
    int readCount_ = 0;
    int passedOver_ = 0;
    bool opened_ = false;
    bool beginPending_ = false;  // the next card's BEGIN line has been read already
    int refusedCard_ = 0;
    bool countCut_ = false;  // the card count stopped at a line past the bound
};
