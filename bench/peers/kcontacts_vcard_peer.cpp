// The vCard reader and writer of KDE's KContacts, timed on the same file as
// vcard_bench, for bench/vcard_compare.sh:
//   kcontacts_vcard_peer <cards.vcf> <out.vcf> [rounds]
// reads the file into addressees (each card's fields parsed, the birthday
// included), then writes every addressee back as vCard 3.0 to out.vcf (no
// writing when out.vcf is "-"); each step is repeated `rounds` times (default
// 3). Prints one line per step, "read <cards> <seconds> <cpu seconds>" and the
// same for "write": the mean wall-clock and process CPU time of the rounds,
// file reading and writing included as in our benchmark; then "maxrss <KiB>",
// the process's peak resident memory.
// Only KContacts' own headers are named; the Qt types come with them.
#include <sys/resource.h>
#include <KContacts/Addressee>
#include <KContacts/VCardConverter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <cards.vcf> <out.vcf> [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    KContacts::VCardConverter converter;
    KContacts::Addressee::List list;
    double readTotal = 0, readCpu = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        list = converter.parseVCards(QByteArray(bytes.data(), static_cast<int>(bytes.size())));
        // Touch what a contact import uses, so that nothing is left unparsed.
        long long days = 0;
        for (const KContacts::Addressee& a : list) days += a.birthday().date().day();
        readTotal += seconds(start);
        readCpu += cpuNow() - cpuStart;
        if (days < 0) std::puts("");
    }
    const bool write = std::string(argv[2]) != "-";
    double writeTotal = 0, writeCpu = 0;
    for (int r = 0; write && r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        const QByteArray text = converter.createVCards(list, KContacts::VCardConverter::v3_0);
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(text.constData(), text.size());
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        writeTotal += seconds(start);
        writeCpu += cpuNow() - cpuStart;
    }
    std::printf("read %lld %.6f %.6f\n", static_cast<long long>(list.size()), readTotal / rounds,
                readCpu / rounds);
    if (write)
        std::printf("write %lld %.6f %.6f\n", static_cast<long long>(list.size()),
                    writeTotal / rounds, writeCpu / rounds);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("maxrss %ld\n", usage.ru_maxrss);
    return 0;
}
