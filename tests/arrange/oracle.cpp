/*
 * A slow reference arrangement for the tests to compare the engine against. Roster reads each row
 * from 3 down to the first blank code, taking the school code from column 1 and the sex from
 * column 3, and builds a school table with head counts and a student table indexed by sheet row.
 * Group sorts the schools by head count, largest first, then repeatedly merges sets of one to
 * three unmerged schools whose total comes nearest to the largest school's count without passing
 * it. Number then takes the groups in turn, alternating sexes where it can, and writes each
 * candidate's exam number, room and seat into columns 4 to 6. Arrange runs the three in that
 * order, and Number depends on the group fields that Group sets.
 */
#include "oracle.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

// Nothing here comes from the engine, not even its small helpers (trimming, the next
// combination, the sexes' texts): a fault in one of those must show as a difference.
namespace zembrix::test::oracle {
namespace {

const std::string kMale = "男";
const std::string kFemale = "女";

// Drops the bytes up to the space (0x00 to 0x20) at both ends, and nothing else.
std::string Trim(const std::string& text) {
    // The cast to unsigned char keeps the UTF-8 bytes of Chinese text, all 0x80 or above, from
    // counting as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    // The backward search stops at first, so an all-blank text gives an empty string instead of
    // crossing over.
    const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
    return std::string(first, last);
}

// Gives the 1-based place of the first school with this code, or 0 and false when no school has
// it.
bool FindSchool(const std::vector<SchoolRow>& schools, std::string_view code, std::int32_t& index) {
    for (std::size_t e = 0; e < schools.size(); ++e) {
        if (schools[e].code == code) {
            index = static_cast<std::int32_t>(e + 1);
            return true;
        }
    }
    index = 0;
    return false;
}

SchoolRow& At(std::vector<SchoolRow>& schools, std::int32_t e) {
    return schools.at(static_cast<std::size_t>(e - 1));
}

// Goes through the schools of group g in table order and, within each, the rows from 3 upward,
// looking for the first student not yet numbered. It prefers the sex opposite lastSex and falls
// back to either sex; it returns false when the group has no one left.
bool PickStudent(const Tables& t, std::int32_t g, const std::string& lastSex, std::int32_t& row) {
    auto search = [&](const std::string* sought) {
        for (const SchoolRow& school : t.SchoolList) {
            if (school.group != g) continue;
            for (std::int32_t r = 3; r <= t.RecordCount + 2; ++r) {
                const StudentRow& s = t.StudentList.at(static_cast<std::size_t>(r - 1));
                if (s.code == school.code && s.number.empty() && (!sought || s.sex == *sought)) {
                    row = r;
                    return true;
                }
            }
        }
        return false;
    };
    row = 0;
    if (lastSex == kMale && search(&kFemale)) return true;
    if (lastSex == kFemale && search(&kMale)) return true;
    if (search(nullptr)) return true;
    row = 0;
    return false;
}

}  // namespace

void Roster(CellSheet& sheet, Tables& t) {
    t.SchoolList.clear();
    t.StudentList.clear();
    t.RecordCount = 0;
    for (;;) {
        const std::int32_t r = t.RecordCount + 3;
        const std::string code = Trim(sheet.readCell(r, 1));
        if (code.empty()) break;
        std::int32_t index = 0;
        if (FindSchool(t.SchoolList, code, index)) ++At(t.SchoolList, index).headCount;
        else t.SchoolList.push_back({code, 1, std::nullopt, std::nullopt});
        // The first two entries stand for the heading rows, so the student on sheet row r sits at
        // [r - 1].
        if (t.StudentList.empty()) t.StudentList.resize(2);
        t.StudentList.push_back({code, Trim(sheet.readCell(r, 3)), ""});
        ++t.RecordCount;
    }
}

// The exchange sort moves only the code and the head count, putting the largest school first;
// group and merged are set for every place afterwards.
void Group(std::vector<SchoolRow>& s) {
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 1; i <= n; ++i) {
        for (std::int32_t j = i + 1; j <= n; ++j) {
            if (At(s, j).headCount > At(s, i).headCount) {
                std::swap(At(s, i).code, At(s, j).code);
                std::swap(At(s, i).headCount, At(s, j).headCount);
            }
        }
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        At(s, i).group = i;
        At(s, i).merged = 0;
    }
    auto remaining = [&] {
        std::int32_t count = 0;
        // School 1 is the target each group is built up against and is never merged, so only
        // places from 2 are counted.
        for (std::int32_t j = 2; j <= n; ++j) count += At(s, j).merged == 0 ? 1 : 0;
        return count;
    };
    for (std::int32_t m = remaining(); m > 0; m = remaining()) {
        const std::int64_t target = At(s, 1).headCount;
        // A set wins only by a strictly smaller difference, so among equal sets the earliest one
        // tried stays. For a target of 10 and candidates 6, 4 and 3, the single 6 leaves 4; then
        // the pair 6 + 4 leaves 0 and wins; on the next pass, 3 is merged alone.
        std::int64_t bestDifference = target;
        std::vector<std::pair<std::string, std::int32_t>> candidates;  // CandidateList
        for (std::int32_t j = 2; j <= n; ++j) {
            if (At(s, j).merged == 0) candidates.emplace_back(At(s, j).code, At(s, j).headCount);
        }
        std::vector<std::string> bestGroup;
        // The sets of one, then two, then three candidates, each size in lexicographic
        // order of their places; the first set nearest the target below it wins.
        auto consider = [&](std::initializer_list<std::int32_t> places) {
            std::int64_t total = 0;
            for (const std::int32_t p : places) total += candidates.at(static_cast<std::size_t>(p)).second;
            const std::int64_t difference = target - total;
            if (difference >= 0 && difference < bestDifference) {
                bestGroup.clear();
                for (const std::int32_t p : places)
                    bestGroup.push_back(candidates.at(static_cast<std::size_t>(p)).first);
                bestDifference = difference;
            }
        };
        for (std::int32_t a = 0; a < m; ++a) consider({a});
        for (std::int32_t a = 0; a < m; ++a)
            for (std::int32_t b = a + 1; b < m; ++b) consider({a, b});
        for (std::int32_t a = 0; a < m; ++a)
            for (std::int32_t b = a + 1; b < m; ++b)
                for (std::int32_t c = b + 1; c < m; ++c) consider({a, b, c});
        std::int32_t groupNumber = 0;
        for (const std::string& code : bestGroup) {
            for (std::int32_t j = 2; j <= n; ++j) {
                if (At(s, j).code == code) {
                    // Every school in the set takes the group of the first one matched, so group
                    // numbers can skip.
                    if (groupNumber == 0) groupNumber = *At(s, j).group;
                    At(s, j).group = groupNumber;
                    At(s, j).merged = 1;
                }
            }
        }
    }
}

void Number(Tables& t, CellSheet& sheet, std::int32_t seatsPerRoom) {
    const auto schools = static_cast<std::int32_t>(t.SchoolList.size());
    std::int32_t g = 1;
    // Starting from the female text makes the first pick prefer a male.
    std::string lastSex(kFemale);
    for (std::int32_t n = 1; n <= t.RecordCount; ++n) {
        std::int32_t row = 0;
        while (!PickStudent(t, g, lastSex, row)) g = g + 1 > schools ? 1 : g + 1;
        StudentRow& student = t.StudentList.at(static_cast<std::size_t>(row - 1));
        student.number = std::to_string(n);
        // For 30 seats, n = 31 gives room 2, seat 1, written as '0201, '02 and '01.
        const std::int32_t room = (n - 1) / seatsPerRoom + 1;
        const std::int32_t seat = (n - 1) % seatsPerRoom + 1;
        auto two = [](std::int32_t v) {
            std::string text = std::to_string(v);
            while (text.size() < 2) text = "0" + text;
            return text;
        };
        sheet.writeCell(row, 4, "'" + two(room) + two(seat));
        sheet.writeCell(row, 5, "'" + two(room));
        sheet.writeCell(row, 6, "'" + two(seat));
        lastSex = student.sex;
        // The next candidate starts from the following group, so the groups take turns one
        // candidate at a time.
        g = g + 1 > schools ? 1 : g + 1;
    }
}

Tables Arrange(CellSheet& sheet, std::int32_t seatsPerRoom) {
    Tables t;
    Roster(sheet, t);
    Group(t.SchoolList);
    Number(t, sheet, seatsPerRoom);
    return t;
}

}  // namespace zembrix::test::oracle
