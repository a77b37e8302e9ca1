// The record cursor every walk of a Workbook stream goes through: where a
// substream ends, what nesting it reports, and how it stops on broken input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/xls/records.h"
#include "xls_streams.h"

namespace zembrix::xls {
namespace {

using namespace test;
using biff::RecordCursor;
using biff::RecordData;
namespace rid = biff::rid;

const Bytes kBof = record(rid::Bof, Bytes(16, 0));
const Bytes kEof = record(rid::Eof, {});

// "ID@depth" for every record the cursor gives, and how it stopped.
std::string Walk(const Bytes& stream, std::size_t start = 0, bool flat = false) {
    RecordCursor w(stream, start, flat);
    std::string seen;
    while (w.next()) {
        seen += std::string(biff::recordName(w.record().id).empty() ? "?" : biff::recordName(w.record().id)) + "@" +
                std::to_string(w.depth()) + (w.ownLevel() ? "*" : "") + " ";
    }
    switch (w.status()) {
        case RecordCursor::Status::Closed:
            return seen + "closed";
        case RecordCursor::Status::End:
            return seen + "end";
        case RecordCursor::Status::TruncatedHeader:
            return seen + "truncated header";
        case RecordCursor::Status::PastEnd:
            return seen + "past end";
        case RecordCursor::Status::TooLong:
            return seen + "too long";
        case RecordCursor::Status::Ok:
            break;
    }
    return seen + "?";
}

TEST(RecordCursor, WalksOneSubstreamAndStopsWhereItBreaks) {
    const Bytes cell = number(0, 0, 1);
    const Bytes chart = cat({kBof, record(rid::Dimensions, Bytes(14, 0)), kEof});
    Bytes tooLong = cat({kBof, record(rid::Number, Bytes(14, 0))});
    tooLong[kBof.size() + 2] = 0x21;  // 8225 bytes
    tooLong[kBof.size() + 3] = 0x20;
    Bytes pastEnd = cat({kBof, cell});
    pastEnd.pop_back();
    const struct {
        const char* name;
        Bytes stream;
        std::string walk;
    } cases[] = {
        {"a sheet's own records, then the EOF that closes it, and no further", cat({kBof, cell, kEof, kBof}),
         "BOF@1 NUMBER@1* EOF@1 closed"},
        {"an embedded chart is one level deeper", cat({kBof, chart, cell, kEof}),
         "BOF@1 BOF@2 DIMENSIONS@2 EOF@2 NUMBER@1* EOF@1 closed"},
        {"no EOF: the stream ends first", cat({kBof, cell}), "BOF@1 NUMBER@1* end"},
        {"a header cut short", cat({kBof, Bytes{0x03, 0x02, 0x0E}}), "BOF@1 truncated header"},
        {"a record longer than a record may be", tooLong, "BOF@1 too long"},
        {"a record longer than what is left", pastEnd, "BOF@1 past end"},
        {"an unknown record is walked over, unnamed", cat({kBof, record(0x1234, {1, 2}), kEof}),
         "BOF@1 ?@1* EOF@1 closed"},
    };
    for (const auto& c : cases) EXPECT_EQ(Walk(c.stream), c.walk) << c.name;
    // Flat, every record of the stream counts, past any EOF, with no nesting.
    EXPECT_EQ(Walk(cat({kBof, cell, kEof, kBof}), 0, true), "BOF@0 NUMBER@0 EOF@0 BOF@0 end");
}

TEST(RecordData, ReadsInsideTheRecordAndFailsPastIt) {
    const Bytes stream = record(rid::Number, cat({u16(7), u16(3), u16(15), f64(2.5)}));
    RecordCursor w(stream, 0, true);
    ASSERT_TRUE(w.next());
    RecordData d = w.data();
    EXPECT_EQ(d.u16(0), 7);
    EXPECT_EQ(d.u16(2), 3);
    EXPECT_EQ(d.f64(6), 2.5);
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(d.u32(12), 0u);  // two bytes past the end: nothing is read
    EXPECT_FALSE(d.ok());
    EXPECT_EQ(d.u16(0), 7);  // later reads inside still work, the failure stays
    EXPECT_FALSE(d.ok());
    EXPECT_TRUE(d.bytes(10, 5).empty());
    EXPECT_EQ(d.bytes(10, 4).size(), 4u);
}

TEST(RecordNames, KnownIdsByNameOthersByNumber) {
    EXPECT_EQ(biff::describeRecord(rid::Sst), "SST（0x00FC）");
    EXPECT_EQ(biff::describeRecord(rid::LabelSst), "LABELSST（0x00FD）");
    EXPECT_EQ(biff::describeRecord(0x1234), "0x1234");
}

}  // namespace
}  // namespace zembrix::xls
