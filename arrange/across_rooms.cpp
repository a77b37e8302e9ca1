#include "arrange/across_rooms.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "arrange/numbering.h"
#include "arrange/seating.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

// Costs of a seating: a same-school pair under the rule outweighs everything
// else; then two seats in a row of one sex; last the pairs the rule lets be
// (diagonals under the four-neighbour rule), or straight rather than diagonal
// pairs under the eight-neighbour rule when some must be.
constexpr std::int32_t kPair = 1000;
constexpr std::int32_t kSameSex = 10;

struct Near {
    std::int32_t seat;
    std::int32_t weight;
};

// A room's first k seats: who touches whom, with weights, shared by every room of that shape.
struct Desks {
    std::vector<std::vector<Near>> near;
    std::int32_t apart = 0;  // MostApartSeats under the rule
};

Desks desksOf(const Room* room, std::int32_t k, NeighbourRule rule) {
    Desks d;
    const auto touching = TouchingSeats(room, k);
    d.near.resize(touching.size());
    for (std::size_t s = 0; s < touching.size(); ++s) {
        for (const Touching& t : touching[s]) {
            const std::int32_t weight =
                rule == NeighbourRule::Eight ? kPair + (t.straight ? 1 : 0) : (t.straight ? kPair : 1);
            d.near[s].push_back({t.seat, weight});
        }
    }
    Room line;
    line.seats = k;
    d.apart = MostApartSeats(room && room->hasGrid() ? *room : line, k, rule);
    return d;
}

const Desks& cachedDesks(const Room* room, std::int32_t k, NeighbourRule rule) {
    // Per thread: the page and the window arrange on one thread, fuzzers too.
    using Key = std::tuple<RoomShape, std::int32_t, NeighbourRule>;
    thread_local std::map<Key, Desks> known;
    const Key key{room ? room->shape() : RoomShape{}, k, rule};
    auto it = known.find(key);
    if (it == known.end()) {
        if (known.size() > 256) known.clear();
        it = known.emplace(key, desksOf(room, k, rule)).first;
    }
    return it->second;
}

bool sexed(SexKind s) {
    return s != SexKind::Other;
}

// One room being seated: the school and sex on each seat.
class RoomSeating {
public:
    RoomSeating(const Desks& desks, std::vector<std::int32_t> school, std::vector<SexKind> sex)
        : d_(desks), school_(std::move(school)), sex_(std::move(sex)) {}

    std::int64_t local(std::size_t i) const {
        std::int64_t cost = 0;
        for (const Near& n : d_.near[i]) cost += school_[static_cast<std::size_t>(n.seat)] == school_[i] ? n.weight : 0;
        if (sexed(sex_[i])) {
            if (i > 0 && sex_[i - 1] == sex_[i]) cost += kSameSex;
            if (i + 1 < sex_.size() && sex_[i + 1] == sex_[i]) cost += kSameSex;
        }
        return cost;
    }
    // Whether seat i has the seat before or after it of its own sex.
    bool repeatsSex(std::size_t i) const {
        return sexed(sex_[i]) && ((i > 0 && sex_[i - 1] == sex_[i]) || (i + 1 < sex_.size() && sex_[i + 1] == sex_[i]));
    }
    std::int32_t sexRepeats() const {
        std::int32_t n = 0;
        for (std::size_t i = 1; i < sex_.size(); ++i) n += sexed(sex_[i]) && sex_[i] == sex_[i - 1];
        return n;
    }
    bool bad(std::size_t i) const { return clashes(i) || repeatsSex(i); }
    // Whether seat i has a same-school neighbour the rule counts.
    bool clashes(std::size_t i) const {
        for (const Near& n : d_.near[i]) {
            if (n.weight >= kPair && school_[static_cast<std::size_t>(n.seat)] == school_[i]) return true;
        }
        return false;
    }
    std::int32_t pairs() const {
        std::int32_t p = 0;
        for (std::size_t i = 0; i < school_.size(); ++i) {
            for (const Near& n : d_.near[i])
                p += n.weight >= kPair && school_[static_cast<std::size_t>(n.seat)] == school_[i];
        }
        return p / 2;
    }
    std::int64_t cost() const {
        std::int64_t c = 0;
        for (std::size_t i = 0; i < school_.size(); ++i) c += local(i);
        return c / 2;
    }
    bool alike(std::size_t a, std::size_t b) const { return school_[a] == school_[b] && sex_[a] == sex_[b]; }
    bool sameSex(std::size_t a, std::size_t b) const { return sex_[a] == sex_[b]; }
    // The change in cost if seats a and b swapped: a pair between them counts
    // twice before and after alike, so it drops out.
    std::int64_t delta(std::size_t a, std::size_t b) {
        const std::int64_t before = local(a) + local(b);
        swap(a, b);
        const std::int64_t after = local(a) + local(b);
        swap(a, b);
        return after - before;
    }
    void swap(std::size_t a, std::size_t b) {
        std::swap(school_[a], school_[b]);
        std::swap(sex_[a], sex_[b]);
    }
    // Swaps that lower the cost, for each seat with a clash or beside its own
    // sex the best one, until none does.
    void descend() {
        const std::size_t k = school_.size();
        for (int pass = 0; pass < 64; ++pass) {
            bool improved = false;
            for (std::size_t a = 0; a < k; ++a) {
                if (!bad(a)) continue;
                std::int64_t best = 0;
                std::size_t with = a;
                for (std::size_t b = 0; b < k; ++b) {
                    if (alike(a, b)) continue;
                    const std::int64_t change = delta(a, b);
                    if (change < best) {
                        best = change;
                        with = b;
                    }
                }
                if (with != a) {
                    swap(a, with);
                    improved = true;
                }
            }
            if (!improved) break;
        }
    }

    const Desks& d_;
    std::vector<std::int32_t> school_;
    std::vector<SexKind> sex_;
};

// The sexes seat by seat: the fewer sex spread evenly among the other (boys
// first when even, as numbering starts with a boy), anyone of neither sex last.
std::vector<SexKind> sexPattern(std::int32_t boys, std::int32_t girls, std::int32_t others) {
    const SexKind more = boys >= girls ? SexKind::Boy : SexKind::Girl;
    const SexKind fewer = more == SexKind::Boy ? SexKind::Girl : SexKind::Boy;
    const std::int64_t n = std::min(boys, girls);
    const std::int64_t t = boys + girls;
    std::vector<SexKind> pattern(static_cast<std::size_t>(t), more);
    for (std::int64_t j = 0; j < n; ++j) pattern[static_cast<std::size_t>((2 * j + 1) * t / (2 * n))] = fewer;
    pattern.insert(pattern.end(), static_cast<std::size_t>(others), SexKind::Other);
    return pattern;
}

}  // namespace

std::int32_t PairsUnder(const std::vector<Seatable>& seated, const Room* room, NeighbourRule rule) {
    const Desks& desks = cachedDesks(room, static_cast<std::int32_t>(seated.size()), rule);
    std::int32_t pairs = 0;
    for (std::size_t i = 0; i < seated.size(); ++i) {
        for (const Near& n : desks.near[i]) {
            pairs += n.weight >= kPair && seated[static_cast<std::size_t>(n.seat)].school == seated[i].school;
        }
    }
    return pairs / 2;
}

namespace {

// Who sits down first, the sex of each seat, and what the room cannot do
// better than: the pairs its schools' sizes force and the sex repeats its mix does.
struct Arrivals {
    std::vector<std::size_t> who;
    std::vector<SexKind> pattern;
    std::int32_t lowest = 0;
    std::int32_t fewestRepeats = 0;
};

// Schools by their number here, most first; each school's boys, then girls, then the rest.
Arrivals arrivalsOf(const std::vector<Seatable>& people, const Desks& desks) {
    const std::size_t k = people.size();
    std::map<std::int32_t, std::int32_t> count;
    std::int32_t boys = 0, girls = 0;
    for (const Seatable& p : people) {
        ++count[p.school];
        boys += p.sex == SexKind::Boy;
        girls += p.sex == SexKind::Girl;
    }
    Arrivals a;
    a.who.resize(k);
    std::iota(a.who.begin(), a.who.end(), 0);
    std::stable_sort(a.who.begin(), a.who.end(), [&](std::size_t x, std::size_t y) {
        const std::int32_t cx = count[people[x].school], cy = count[people[y].school];
        if (cx != cy) return cx > cy;
        if (people[x].school != people[y].school) return people[x].school < people[y].school;
        return people[x].sex < people[y].sex;
    });
    a.pattern = sexPattern(boys, girls, static_cast<std::int32_t>(k) - boys - girls);
    for (const auto& [school, n] : count) a.lowest += std::max(0, n - desks.apart);
    a.fewestRepeats = std::max(0, std::abs(boys - girls) - 1);
    return a;
}

// Each in turn takes the free seat of its sex in the pattern (any free one
// when none is left) with the least cost against those seated, then the
// fewest free neighbours: big schools first, packed from the edges. Returns
// seat -> index into people.
std::vector<std::int32_t> firstSeating(const std::vector<Seatable>& people, const Desks& desks,
                                       const Arrivals& arrivals) {
    const std::size_t k = people.size();
    constexpr std::int32_t kFree = -1;
    std::vector<std::int32_t> taken(k, kFree);
    for (const std::size_t p : arrivals.who) {
        std::size_t best = k;
        std::int64_t bestCost = 0;
        std::int32_t bestOpen = 0;
        for (int relaxed = 0; relaxed < 2 && best == k; ++relaxed) {
            for (std::size_t s = 0; s < k; ++s) {
                if (taken[s] != kFree || (!relaxed && arrivals.pattern[s] != people[p].sex)) continue;
                std::int64_t cost = 0;
                std::int32_t open = 0;
                for (const Near& n : desks.near[s]) {
                    const std::int32_t t = taken[static_cast<std::size_t>(n.seat)];
                    if (t == kFree) ++open;
                    else if (people[static_cast<std::size_t>(t)].school == people[p].school) cost += n.weight;
                }
                if (best == k || cost < bestCost || (cost == bestCost && open < bestOpen)) {
                    best = s;
                    bestCost = cost;
                    bestOpen = open;
                }
            }
        }
        taken[best] = static_cast<std::int32_t>(p);
    }
    return taken;
}

// Then swaps; while pairs beyond what the school sizes force remain, a
// clashing seat trades with a random seat of its sex and the swaps go on,
// keeping the best seating found. The random numbers are fixed, so the
// same room always comes out the same. Leaves the best seating in seating.
void improve(RoomSeating& seating, const Arrivals& arrivals) {
    const std::size_t k = seating.school_.size();
    seating.descend();
    std::vector<std::int32_t> bestSchool = seating.school_;
    std::vector<SexKind> bestSex = seating.sex_;
    std::int64_t bestCost = seating.cost();
    std::uint64_t random = 0x9E3779B97F4A7C15ull;
    const auto next = [&random](std::size_t below) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        return static_cast<std::size_t>(random % below);
    };
    // A room that must have pairs gets few tries: a school too large for every
    // room fills them all, and many tries each would cost seconds for little.
    const int kicks = arrivals.lowest > 0 ? 4 : 60;
    for (int kick = 0;
         kick < kicks && (seating.pairs() > arrivals.lowest || seating.sexRepeats() > arrivals.fewestRepeats); ++kick) {
        std::vector<std::size_t> bad;
        for (std::size_t s = 0; s < k; ++s) {
            if (seating.bad(s)) bad.push_back(s);
        }
        for (int moves = 0; moves < 2 && !bad.empty(); ++moves) {
            const std::size_t a = bad[next(bad.size())];
            // A clash moves within its sex; a sex beside its own may move anywhere.
            const bool clash = seating.clashes(a);
            for (int tries = 0; tries < 8; ++tries) {
                const std::size_t b = next(k);
                if (!seating.alike(a, b) && (!clash || seating.sameSex(a, b))) {
                    seating.swap(a, b);
                    break;
                }
            }
        }
        seating.descend();
        const std::int64_t cost = seating.cost();
        if (cost < bestCost) {
            bestCost = cost;
            bestSchool = seating.school_;
            bestSex = seating.sex_;
        } else {
            seating.school_ = bestSchool;
            seating.sex_ = bestSex;
        }
    }
    seating.school_ = std::move(bestSchool);
    seating.sex_ = std::move(bestSex);
}

// Back from (school, sex) per seat to people: alike people are taken in their order.
std::vector<std::size_t> peopleBySeat(const std::vector<Seatable>& people, const RoomSeating& seating) {
    const std::size_t k = people.size();
    std::vector<std::size_t> order(k);
    std::map<std::pair<std::int32_t, SexKind>, std::vector<std::size_t>> alike;
    for (std::size_t p = k; p-- > 0;) alike[{people[p].school, people[p].sex}].push_back(p);
    for (std::size_t s = 0; s < k; ++s) {
        auto& queue = alike[{seating.school_[s], seating.sex_[s]}];
        order[s] = queue.back();
        queue.pop_back();
    }
    return order;
}

}  // namespace

std::vector<std::size_t> SeatApart(const std::vector<Seatable>& people, const Room* room, NeighbourRule rule) {
    const std::size_t k = people.size();
    if (k == 0) return {};
    const Desks& desks = cachedDesks(room, static_cast<std::int32_t>(k), rule);
    const Arrivals arrivals = arrivalsOf(people, desks);
    const std::vector<std::int32_t> taken = firstSeating(people, desks, arrivals);

    std::vector<std::int32_t> school(k);
    std::vector<SexKind> sex(k);
    for (std::size_t s = 0; s < k; ++s) {
        school[s] = people[static_cast<std::size_t>(taken[s])].school;
        sex[s] = people[static_cast<std::size_t>(taken[s])].sex;
    }
    RoomSeating seating(desks, std::move(school), std::move(sex));
    improve(seating, arrivals);
    return peopleBySeat(people, seating);
}

namespace {

// The rooms of all candidates while they are shared out, in the phases of DistributeOverRooms.
class Distribution {
public:
    Distribution(const std::vector<Seatable>& candidates, const std::vector<std::int32_t>& seats,
                 const std::vector<std::int32_t>& apart)
        : candidates_(candidates),
          seats_(seats),
          apart_(apart),
          m_(candidates.size()),
          rooms_(seats.size()),
          room_(m_, 0) {}

    // Schools by size, largest first, ties by first appearance; each school's
    // boys, girls and the rest after one another.
    void orderBySchool() {
        std::unordered_map<std::int32_t, std::int32_t> dense;
        of_.resize(m_);
        for (std::size_t i = 0; i < m_; ++i) {
            const auto [it, added] = dense.emplace(candidates_[i].school, static_cast<std::int32_t>(size_.size()));
            if (added) size_.push_back(0);
            of_[i] = it->second;
            ++size_[static_cast<std::size_t>(it->second)];
        }
        schools_ = size_.size();
        std::vector<std::int32_t> rank(schools_);
        {
            std::vector<std::int32_t> bySize(schools_);
            std::iota(bySize.begin(), bySize.end(), 0);
            std::stable_sort(bySize.begin(), bySize.end(), [&](std::int32_t a, std::int32_t b) {
                return size_[static_cast<std::size_t>(a)] > size_[static_cast<std::size_t>(b)];
            });
            for (std::size_t r = 0; r < schools_; ++r)
                rank[static_cast<std::size_t>(bySize[r])] = static_cast<std::int32_t>(r);
        }
        // After the counting sort, end_[s * 3 + x] is where the school ranked
        // s's candidates of sex x end in sorted_ (and the next bucket starts).
        end_.assign(schools_ * 3 + 1, 0);
        const auto key = [&](std::size_t i) {
            return static_cast<std::size_t>(rank[static_cast<std::size_t>(of_[i])]) * 3 +
                   static_cast<std::size_t>(candidates_[i].sex);
        };
        for (std::size_t i = 0; i < m_; ++i) ++end_[key(i) + 1];
        std::partial_sum(end_.begin(), end_.end(), end_.begin());
        sorted_.resize(m_);
        for (std::size_t i = 0; i < m_; ++i) sorted_[end_[key(i)]++] = i;
    }

    // The seats of all rooms interleaved: seat j of room k at (2j + 1) / (2 seats[k]);
    // the k-th candidate in that order takes the k-th seat, so each school, a run
    // of the order, falls on every room in proportion to its seats, within one.
    void interleave() {
        using Next = std::pair<std::int32_t, std::size_t>;  // seat j, room
        const auto later = [&](const Next& a, const Next& b) {
            const std::int64_t fa = (2 * std::int64_t{a.first} + 1) * seats_[b.second];
            const std::int64_t fb = (2 * std::int64_t{b.first} + 1) * seats_[a.second];
            return fa != fb ? fa > fb : a.second > b.second;
        };
        std::priority_queue<Next, std::vector<Next>, decltype(later)> queue(later);
        for (std::size_t k = 0; k < rooms_; ++k) {
            if (seats_[k] > 0) queue.push({0, k});
        }
        for (std::size_t i = 0; i < m_ && !queue.empty(); ++i) {
            const auto [j, k] = queue.top();
            queue.pop();
            room_[sorted_[i]] = static_cast<std::int32_t>(k);
            if (j + 1 < seats_[k]) queue.push({j + 1, k});
        }
        in_.assign(rooms_, {});
        for (std::size_t i = 0; i < m_; ++i) in_[static_cast<std::size_t>(room_[i])].push_back(i);
    }

    // Rooms over their limit for a school that all rooms together can seat
    // apart: one of it changes places with one of another school from a room
    // with room to spare for it, who fits under the limit where it goes.
    void keepSchoolsApart() {
        std::int64_t allApart = 0;
        for (const std::int32_t a : apart_) allApart += a;
        std::vector<std::size_t> cursor(schools_, 0);
        for (std::size_t k = 0; k < rooms_; ++k) {
            std::map<std::int32_t, std::int32_t> here;
            for (const std::size_t i : in_[k]) ++here[of_[i]];
            for (auto [school, n] : here) {
                if (n <= apart_[k] || size_[static_cast<std::size_t>(school)] > allApart) continue;
                std::size_t& c = cursor[static_cast<std::size_t>(school)];
                for (std::size_t tried = 0; n > apart_[k] && tried < rooms_; ++tried, c = (c + 1) % rooms_) {
                    if (c == k || countIn(c, school) >= apart_[c]) continue;
                    bool moved = false;
                    for (const std::size_t other : in_[c]) {
                        const std::int32_t t = of_[other];
                        if (t == school || countIn(k, t) >= apart_[k]) continue;
                        // One of the school here, of the other's sex if there is one.
                        std::size_t mover = m_;
                        for (const std::size_t i : in_[k]) {
                            if (of_[i] != school) continue;
                            if (mover == m_ || candidates_[i].sex == candidates_[other].sex) mover = i;
                            if (candidates_[i].sex == candidates_[other].sex) break;
                        }
                        move(mover, other);
                        moved = true;
                        break;
                    }
                    n -= moved ? 1 : 0;
                }
            }
        }
    }

    // Boys and girls: each room's boys toward its share of all boys by seats;
    // a boy of a school in a room with too many changes places with a girl of
    // the same school in a room with too few, so no school's count moves.
    void evenSexesWithinSchools() {
        std::int64_t allBoys = 0;
        for (const Seatable& c : candidates_) allBoys += c.sex == SexKind::Boy;
        excess_.assign(rooms_, 0);
        std::int64_t before = 0;
        for (std::size_t k = 0; k < rooms_; ++k) {
            const std::int64_t upTo = before + seats_[k];
            excess_[k] =
                -(allBoys * upTo / static_cast<std::int64_t>(m_) - allBoys * before / static_cast<std::int64_t>(m_));
            before = upTo;
        }
        for (std::size_t i = 0; i < m_; ++i)
            excess_[static_cast<std::size_t>(room_[i])] += candidates_[i].sex == SexKind::Boy;
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t s = 0; s < schools_ * 3; s += 3) {
                std::vector<std::size_t> boys(sorted_.begin() + static_cast<std::ptrdiff_t>(s == 0 ? 0 : end_[s - 1]),
                                              sorted_.begin() + static_cast<std::ptrdiff_t>(end_[s]));
                std::vector<std::size_t> girls(sorted_.begin() + static_cast<std::ptrdiff_t>(end_[s]),
                                               sorted_.begin() + static_cast<std::ptrdiff_t>(end_[s + 1]));
                std::size_t b = 0, g = 0;
                while (b < boys.size() && g < girls.size()) {
                    const auto rb = static_cast<std::size_t>(room_[boys[b]]);
                    const auto rg = static_cast<std::size_t>(room_[girls[g]]);
                    if (excess_[rb] <= 0) {
                        ++b;
                    } else if (excess_[rg] >= 0) {
                        ++g;
                    } else {
                        move(boys[b], girls[g]);
                        --excess_[rb];
                        ++excess_[rg];
                        ++b;
                        ++g;
                    }
                }
            }
        }
    }

    // Where no school has the boy and the girl for that, a boy and a girl of
    // two schools change places, so long as neither school then holds more in
    // a room than its share of the room rounded up (nor more than the room
    // seats apart).
    void evenSexesAcrossSchools() {
        const auto share = [&](std::int32_t school, std::size_t k) {
            const std::int64_t n = std::int64_t{size_[static_cast<std::size_t>(school)]} * seats_[k];
            return std::min<std::int64_t>(apart_[k],
                                          (n + static_cast<std::int64_t>(m_) - 1) / static_cast<std::int64_t>(m_));
        };
        std::vector<std::size_t> short_;
        for (std::size_t k = 0; k < rooms_; ++k) {
            if (excess_[k] < 0) short_.push_back(k);
        }
        std::size_t next = 0;
        for (std::size_t k = 0; k < rooms_ && !short_.empty(); ++k) {
            for (std::size_t b = 0; b < in_[k].size() && excess_[k] > 0; ++b) {
                const std::size_t boy = in_[k][b];
                if (candidates_[boy].sex != SexKind::Boy) continue;
                const std::int32_t s = of_[boy];
                for (std::size_t tried = 0; tried < short_.size(); ++tried, next = (next + 1) % short_.size()) {
                    const std::size_t k2 = short_[next];
                    if (excess_[k2] >= 0 || countIn(k2, s) + 1 > share(s, k2)) continue;
                    std::size_t girl = m_;
                    for (const std::size_t j : in_[k2]) {
                        if (candidates_[j].sex == SexKind::Girl &&
                            (of_[j] == s || countIn(k, of_[j]) + 1 <= share(of_[j], k))) {
                            girl = j;
                            break;
                        }
                    }
                    if (girl == m_) continue;
                    move(boy, girl);
                    --excess_[k];
                    ++excess_[k2];
                    break;
                }
            }
        }
    }

    std::vector<std::int32_t> rooms() && { return std::move(room_); }

private:
    std::int32_t countIn(std::size_t k, std::int32_t school) const {
        std::int32_t n = 0;
        for (const std::size_t i : in_[k]) n += of_[i] == school;
        return n;
    }
    // Candidates a and b change rooms.
    void move(std::size_t a, std::size_t b) {
        auto& ra = in_[static_cast<std::size_t>(room_[a])];
        auto& rb = in_[static_cast<std::size_t>(room_[b])];
        *std::find(ra.begin(), ra.end(), a) = b;
        *std::find(rb.begin(), rb.end(), b) = a;
        std::swap(room_[a], room_[b]);
    }

    const std::vector<Seatable>& candidates_;
    const std::vector<std::int32_t>& seats_;
    const std::vector<std::int32_t>& apart_;
    const std::size_t m_;
    const std::size_t rooms_;
    std::vector<std::int32_t> room_;            // candidate -> room (from 0)
    std::vector<std::vector<std::size_t>> in_;  // room -> its candidates
    std::vector<std::int32_t> of_, size_;       // candidate -> dense school; school -> head count
    std::size_t schools_ = 0;
    std::vector<std::size_t> end_, sorted_;  // candidates by school rank and sex
    std::vector<std::int64_t> excess_;       // room -> boys over its share
};

}  // namespace

std::vector<std::int32_t> DistributeOverRooms(const std::vector<Seatable>& candidates,
                                              const std::vector<std::int32_t>& seats,
                                              const std::vector<std::int32_t>& apart) {
    const std::size_t m = candidates.size();
    const std::size_t rooms = seats.size();
    if (m == 0 || rooms == 0) return std::vector<std::int32_t>(m, 0);
    if (std::accumulate(seats.begin(), seats.end(), std::int64_t{0}) != static_cast<std::int64_t>(m) ||
        apart.size() != rooms) {
        throw std::invalid_argument("DistributeOverRooms: the seats do not add up to the candidates");
    }
    Distribution d(candidates, seats, apart);
    d.orderBySchool();
    d.interleave();
    d.keepSchoolsApart();
    d.evenSexesWithinSchools();
    d.evenSexesAcrossSchools();
    return std::move(d).rooms();
}

SpreadOutcome SpreadOverRooms(const Roster& roster, CellSheet& sheet, const RoomPlan& plan, const SheetLayout& layout,
                              NeighbourRule rule) {
    SpreadOutcome outcome;
    // The candidates in running-number order, and the rooms as numbering filled them.
    std::vector<std::int32_t> rowOf;
    std::vector<Seatable> people;
    for (std::int32_t row = layout.firstRow; row < layout.firstRow + roster.RecordCount; ++row) {
        const Student& student = roster.StudentList[row];
        const std::int64_t n = student.number.value();
        if (n < 1 || n > roster.RecordCount) continue;
        if (rowOf.size() < static_cast<std::size_t>(n)) {
            rowOf.resize(static_cast<std::size_t>(n), 0);
            people.resize(static_cast<std::size_t>(n));
        }
        rowOf[static_cast<std::size_t>(n - 1)] = row;
        people[static_cast<std::size_t>(n - 1)] = {student.school, SexKindOf(student.sex.view())};
    }
    if (people.empty() || std::find(rowOf.begin(), rowOf.end(), 0) != rowOf.end()) return outcome;
    const Placement last = plan.place(static_cast<std::int64_t>(people.size()));
    std::vector<std::int32_t> seats(static_cast<std::size_t>(last.room)), apart(seats.size());
    for (std::int32_t r = 1; r <= last.room; ++r) {
        const std::int32_t k = r == last.room ? last.seat : plan.seatsIn(r);
        seats[static_cast<std::size_t>(r - 1)] = k;
        apart[static_cast<std::size_t>(r - 1)] = cachedDesks(plan.room(r), k, rule).apart;
    }

    std::int64_t allApart = 0;
    for (const std::int32_t a : apart) allApart += a;
    std::map<std::int32_t, std::int32_t> size;
    for (const Seatable& p : people) ++size[p.school];
    for (const auto& [school, n] : size) {
        if (n <= allApart) continue;
        std::string code;
        for (std::int32_t e = 1; e <= roster.SchoolList.count(); ++e) {
            if (roster.SchoolList[e].origin == school) code = roster.SchoolList[e].code;
        }
        outcome.tooLarge.push_back({code, n, allApart});
    }

    const std::vector<std::int32_t> room = DistributeOverRooms(people, seats, apart);
    std::vector<std::vector<std::size_t>> in(seats.size());
    for (std::size_t i = 0; i < people.size(); ++i) in[static_cast<std::size_t>(room[i])].push_back(i);
    std::vector<Seatable> here, seated;
    for (std::size_t k = 0; k < in.size(); ++k) {
        const std::int32_t number = static_cast<std::int32_t>(k + 1);
        here.clear();
        for (const std::size_t i : in[k]) here.push_back(people[i]);
        const std::vector<std::size_t> order = SeatApart(here, plan.room(number), rule);
        seated.clear();
        for (const std::size_t o : order) seated.push_back(here[o]);
        outcome.pairs += PairsUnder(seated, plan.room(number), rule);
        const std::string roomText = TwoDigitText(number);
        for (std::size_t s = 0; s < order.size(); ++s) {
            const std::size_t i = in[k][order[s]];
            const Placement was = plan.place(static_cast<std::int64_t>(i + 1));
            const std::int32_t seat = static_cast<std::int32_t>(s + 1);
            if (was.room == number && was.seat == seat) continue;
            // Marked as text, as numbering writes them.
            const std::string seatText = TwoDigitText(seat);
            const std::int32_t row = rowOf[i];
            sheet.writeCell(row, layout.examNumberColumn, "'" + roomText + seatText);
            sheet.writeCell(row, layout.roomColumn, "'" + roomText);
            sheet.writeCell(row, layout.seatColumn, "'" + seatText);
        }
    }
    return outcome;
}

}  // namespace zembrix
