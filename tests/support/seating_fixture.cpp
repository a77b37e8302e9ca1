/*
 * Makes the data that seating tests compare against. makeSeating seats given entrants in order and
 * fills the per-room and per-exam figures. realisticRoster draws a reproducible list of entrants
 * with Chinese names. Names come from fixed pools split into single UTF-8 characters and from
 * every GB2312 level-1 character, converted through iconv once and kept in function statics. Each
 * roster draws from one mt19937 seeded by the caller, so the order of the draws in the loop fixes
 * which roster a seed gives.
 */
#include "seating_fixture.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace zembrix::test {

Seating makeSeating(const std::vector<Entrant>& entrants, std::int32_t seatsPerRoom, std::string title) {
    Seating s;
    s.title = std::move(title);
    s.plan = RoomPlan::uniform(seatsPerRoom);
    // Entrant i gets room i / per + 1, seat i % per + 1 and sheet row i + 3; 65 entrants at 30 a
    // room make three rooms, the last holding five.
    const std::size_t per = static_cast<std::size_t>(seatsPerRoom);
    const std::size_t rooms = (entrants.size() + per - 1) / per;
    std::unordered_set<std::string> allSchools;
    for (std::size_t i = 0; i < entrants.size(); ++i) {
        const Entrant& e = entrants[i];
        s.add(static_cast<std::int32_t>(i + 3), e.school, e.name, e.sex, static_cast<std::int32_t>(i / per + 1),
              static_cast<std::int32_t>(i % per + 1));
        allSchools.insert(e.school);
        (e.sex == "男" ? s.boys : s.girls) += 1;
    }
    s.schools = static_cast<std::int32_t>(allSchools.size());
    for (std::size_t r = 0; r < rooms; ++r) {
        ExamRoom room;
        room.number = static_cast<std::int32_t>(r + 1);
        room.first = r * per;
        // Rooms cover consecutive candidates, and only the last can be short.
        room.count = std::min(per, entrants.size() - room.first);
        std::unordered_map<std::string, std::int32_t> bySchool;
        for (std::size_t i = room.first; i < room.first + room.count; ++i) {
            const SeatedCandidate& c = s.candidates[i];
            (s.sex(c) == "男" ? room.boys : room.girls) += 1;
            // largestSchool is the head count of the room's commonest school, and
            // sameSchoolNeighbours counts consecutive seats from one school, so three in a row add
            // two.
            room.largestSchool = std::max(room.largestSchool, ++bySchool[std::string(s.school(c))]);
            if (i > room.first && s.school(s.candidates[i - 1]) == s.school(c)) ++room.sameSchoolNeighbours;
        }
        room.schools = static_cast<std::int32_t>(bySchool.size());
        s.sameSchoolNeighbours += room.sameSchoolNeighbours;
        s.rooms.push_back(room);
    }
    return s;
}

namespace {

// The GB2312 level-1 characters (rows 16 to 55), which hold nearly every character of everyday names.
std::vector<std::string> levelOneCharacters() {
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert GB2312");
    std::vector<std::string> out;
    // Rows B0 to D7 by columns A1 to FE, stopping after D7F9, give 40 × 94 − 5 = 3,755 codes; any
    // code iconv rejects is skipped.
    for (unsigned hi = 0xB0; hi <= 0xD7; ++hi) {
        for (unsigned lo = 0xA1; lo <= 0xFE; ++lo) {
            if (hi == 0xD7 && lo > 0xF9) break;
            char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
            char buf[8];
            char* ip = in;
            char* op = buf;
            std::size_t il = 2, ol = sizeof buf;
            if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1))
                out.emplace_back(buf, static_cast<std::size_t>(op - buf));
        }
    }
    iconv_close(cd);
    return out;
}

std::vector<std::string> split(std::string_view utf8) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte alone, so the input must be valid UTF-8, as the
        // pools below are.
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.emplace_back(utf8.substr(i, len));
        i += len;
    }
    return out;
}

// Commonest surnames first; 石 金 田 白 方 马 龙 have Kangxi-radical look-alikes a careless font map gives back
// instead.
constexpr std::string_view kSurnames =
    "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟"
    "谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤";
constexpr std::array<std::string_view, 8> kDoubleSurnames{"欧阳", "司马", "诸葛", "上官",
                                                          "东方", "皇甫", "令狐", "慕容"};
constexpr std::string_view kMale =
    "伟强磊军勇杰涛斌浩宇鹏俊峰超明刚平辉健波志华建国轩然博文航晨阳远佑嘉豪子睿泽楷铭宸煜皓";
constexpr std::string_view kFemale = "芳娜敏静丽艳娟霞燕玲婷雪琳欣怡涵雨萱诗琪彤佳馨语嫣妍紫梦瑶婉清晓月悦可依";
// Names beyond level 1 that schools do meet: 喆 堃 淼 犇 玥 珺 昱 镕, and 䶮 from Ext-A.
constexpr std::string_view kRare = "喆堃淼犇玥珺昱镕䶮琤";
constexpr std::array<std::string_view, 4> kUyghur{"阿依古丽·买买提", "艾力·阿不都热合曼", "古丽娜尔·吐尔逊",
                                                  "买买提江·艾合买提"};

}  // namespace

std::vector<Entrant> realisticRoster(std::size_t count, std::size_t schools, std::uint32_t seed) {
    // Built on the first call and shared by every later one.
    static const std::vector<std::string> common = levelOneCharacters();
    static const std::vector<std::string> surnames = split(kSurnames);
    static const std::vector<std::string> male = split(kMale);
    static const std::vector<std::string> female = split(kFemale);
    static const std::vector<std::string> rare = split(kRare);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto pick = [&rng](const auto& pool) -> const auto& {
        return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
    };
    // Zipf-like: surname k has weight 1 / (k + 3).
    std::vector<double> weights;
    // The first surname, at 1/3, is drawn a third more often than the second, at 1/4.
    for (std::size_t k = 0; k < surnames.size(); ++k) weights.push_back(1.0 / static_cast<double>(k + 3));
    std::discrete_distribution<std::size_t> surname(weights.begin(), weights.end());

    std::vector<Entrant> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Entrant e;
        e.sex = unit(rng) < 0.5 ? "男" : "女";
        const double kind = unit(rng);
        // About 0.2% of names are a whole Uyghur name with no given name drawn; a further 0.8%
        // take a double surname.
        if (kind < 0.002) {
            e.name = std::string(pick(kUyghur));
        } else {
            e.name = kind < 0.01 ? std::string(pick(kDoubleSurnames)) : surnames[surname(rng)];
            const auto& popular = e.sex == "男" ? male : female;
            // Four in five given names have two characters, each taken from the sex's popular pool
            // with chance 0.45, from the level-1 characters 0.545 and from the rare ones 0.005.
            const int given = unit(rng) < 0.8 ? 2 : 1;
            for (int g = 0; g < given; ++g) {
                const double r = unit(rng);
                e.name += r < 0.45 ? pick(popular) : r < 0.995 ? pick(common) : pick(rare);
            }
        }
        // Schools of uneven size: the low codes are the big schools.
        const auto s = static_cast<std::size_t>(std::pow(unit(rng), 1.6) * static_cast<double>(schools));
        // The min keeps the index below schools, so codes run from 1001 to 1000 + schools.
        e.school = std::to_string(1001 + std::min(s, schools - 1));
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace zembrix::test
