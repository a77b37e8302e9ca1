#include "arrange/spread.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>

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
            const std::int32_t weight = rule == NeighbourRule::Eight ? kPair + (t.straight ? 1 : 0) : (t.straight ? kPair : 1);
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

bool sexed(SexKind s) { return s != SexKind::Other; }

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
            for (const Near& n : d_.near[i]) p += n.weight >= kPair && school_[static_cast<std::size_t>(n.seat)] == school_[i];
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

std::vector<std::size_t> SeatApart(const std::vector<Seatable>& people, const Room* room, NeighbourRule rule) {
    const std::size_t k = people.size();
    std::vector<std::size_t> order(k);
    if (k == 0) return order;
    const Desks& desks = cachedDesks(room, static_cast<std::int32_t>(k), rule);

    // Schools by their number here, most first; each school's boys, then girls, then the rest.
    std::map<std::int32_t, std::int32_t> count;
    std::int32_t boys = 0, girls = 0;
    for (const Seatable& p : people) {
        ++count[p.school];
        boys += p.sex == SexKind::Boy;
        girls += p.sex == SexKind::Girl;
    }
    std::vector<std::size_t> who(k);
    std::iota(who.begin(), who.end(), 0);
    std::stable_sort(who.begin(), who.end(), [&](std::size_t a, std::size_t b) {
        const std::int32_t ca = count[people[a].school], cb = count[people[b].school];
        if (ca != cb) return ca > cb;
        if (people[a].school != people[b].school) return people[a].school < people[b].school;
        return people[a].sex < people[b].sex;
    });
    const std::vector<SexKind> pattern = sexPattern(boys, girls, static_cast<std::int32_t>(k) - boys - girls);
    std::int32_t lowest = 0;
    for (const auto& [school, n] : count) lowest += std::max(0, n - desks.apart);
    const std::int32_t fewestRepeats = std::max(0, std::abs(boys - girls) - 1);

    // Each in turn takes the free seat of its sex in the pattern (any free one
    // when none is left) with the least cost against those seated, then the
    // fewest free neighbours: big schools first, packed from the edges.
    constexpr std::int32_t kFree = -1;
    std::vector<std::int32_t> taken(k, kFree);  // seat -> index into people
    for (const std::size_t p : who) {
        std::size_t best = k;
        std::int64_t bestCost = 0;
        std::int32_t bestOpen = 0;
        for (int relaxed = 0; relaxed < 2 && best == k; ++relaxed) {
            for (std::size_t s = 0; s < k; ++s) {
                if (taken[s] != kFree || (!relaxed && pattern[s] != people[p].sex)) continue;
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

    // Then swaps; while pairs beyond what the school sizes force remain, a
    // clashing seat trades with a random seat of its sex and the swaps go on,
    // keeping the best seating found. The random numbers are fixed, so the
    // same room always comes out the same.
    std::vector<std::int32_t> school(k);
    std::vector<SexKind> sex(k);
    for (std::size_t s = 0; s < k; ++s) {
        school[s] = people[static_cast<std::size_t>(taken[s])].school;
        sex[s] = people[static_cast<std::size_t>(taken[s])].sex;
    }
    RoomSeating seating(desks, std::move(school), std::move(sex));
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
    const int kicks = lowest > 0 ? 4 : 60;
    for (int kick = 0; kick < kicks && (seating.pairs() > lowest || seating.sexRepeats() > fewestRepeats); ++kick) {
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

    // Back from (school, sex) per seat to people: alike people are taken in their order.
    std::map<std::pair<std::int32_t, SexKind>, std::vector<std::size_t>> alike;
    for (std::size_t p = k; p-- > 0;) alike[{people[p].school, people[p].sex}].push_back(p);
    for (std::size_t s = 0; s < k; ++s) {
        auto& queue = alike[{bestSchool[s], bestSex[s]}];
        order[s] = queue.back();
        queue.pop_back();
    }
    return order;
}

std::vector<std::int32_t> DistributeOverRooms(const std::vector<Seatable>& candidates,
                                              const std::vector<std::int32_t>& seats,
                                              const std::vector<std::int32_t>& apart) {
    const std::size_t m = candidates.size();
    const std::size_t rooms = seats.size();
    std::vector<std::int32_t> room(m, 0);
    if (m == 0 || rooms == 0) return room;
    if (std::accumulate(seats.begin(), seats.end(), std::int64_t{0}) != static_cast<std::int64_t>(m) || apart.size() != rooms) {
        throw std::invalid_argument("DistributeOverRooms: the seats do not add up to the candidates");
    }

    // Schools by size, largest first, ties by first appearance; each school's
    // boys, girls and the rest after one another.
    std::unordered_map<std::int32_t, std::int32_t> dense;
    std::vector<std::int32_t> of(m), size;
    for (std::size_t i = 0; i < m; ++i) {
        const auto [it, added] = dense.emplace(candidates[i].school, static_cast<std::int32_t>(size.size()));
        if (added) size.push_back(0);
        of[i] = it->second;
        ++size[static_cast<std::size_t>(it->second)];
    }
    const std::size_t schools = size.size();
    std::vector<std::int32_t> rank(schools);
    {
        std::vector<std::int32_t> bySize(schools);
        std::iota(bySize.begin(), bySize.end(), 0);
        std::stable_sort(bySize.begin(), bySize.end(), [&](std::int32_t a, std::int32_t b) {
            return size[static_cast<std::size_t>(a)] > size[static_cast<std::size_t>(b)];
        });
        for (std::size_t r = 0; r < schools; ++r) rank[static_cast<std::size_t>(bySize[r])] = static_cast<std::int32_t>(r);
    }
    std::vector<std::size_t> start(schools * 3 + 1, 0);
    const auto key = [&](std::size_t i) {
        return static_cast<std::size_t>(rank[static_cast<std::size_t>(of[i])]) * 3 + static_cast<std::size_t>(candidates[i].sex);
    };
    for (std::size_t i = 0; i < m; ++i) ++start[key(i) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<std::size_t> sorted(m);
    for (std::size_t i = 0; i < m; ++i) sorted[start[key(i)]++] = i;

    // The seats of all rooms interleaved: seat j of room k at (2j + 1) / (2 seats[k]);
    // the k-th candidate in that order takes the k-th seat, so each school, a run
    // of the order, falls on every room in proportion to its seats, within one.
    using Next = std::pair<std::int32_t, std::size_t>;  // seat j, room
    const auto later = [&](const Next& a, const Next& b) {
        const std::int64_t fa = (2 * std::int64_t{a.first} + 1) * seats[b.second];
        const std::int64_t fb = (2 * std::int64_t{b.first} + 1) * seats[a.second];
        return fa != fb ? fa > fb : a.second > b.second;
    };
    std::priority_queue<Next, std::vector<Next>, decltype(later)> queue(later);
    for (std::size_t k = 0; k < rooms; ++k) {
        if (seats[k] > 0) queue.push({0, k});
    }
    for (std::size_t i = 0; i < m && !queue.empty(); ++i) {
        const auto [j, k] = queue.top();
        queue.pop();
        room[sorted[i]] = static_cast<std::int32_t>(k);
        if (j + 1 < seats[k]) queue.push({j + 1, k});
    }

    std::vector<std::vector<std::size_t>> in(rooms);
    for (std::size_t i = 0; i < m; ++i) in[static_cast<std::size_t>(room[i])].push_back(i);
    const auto countIn = [&](std::size_t k, std::int32_t school) {
        std::int32_t n = 0;
        for (const std::size_t i : in[k]) n += of[i] == school;
        return n;
    };
    const auto move = [&](std::size_t a, std::size_t b) {  // a and b change rooms
        auto& ra = in[static_cast<std::size_t>(room[a])];
        auto& rb = in[static_cast<std::size_t>(room[b])];
        *std::find(ra.begin(), ra.end(), a) = b;
        *std::find(rb.begin(), rb.end(), b) = a;
        std::swap(room[a], room[b]);
    };

    // Rooms over their limit for a school that all rooms together can seat
    // apart: one of it changes places with one of another school from a room
    // with room to spare for it, who fits under the limit where it goes.
    std::int64_t allApart = 0;
    for (const std::int32_t a : apart) allApart += a;
    std::vector<std::size_t> cursor(schools, 0);
    for (std::size_t k = 0; k < rooms; ++k) {
        std::map<std::int32_t, std::int32_t> here;
        for (const std::size_t i : in[k]) ++here[of[i]];
        for (auto [school, n] : here) {
            if (n <= apart[k] || size[static_cast<std::size_t>(school)] > allApart) continue;
            std::size_t& c = cursor[static_cast<std::size_t>(school)];
            for (std::size_t tried = 0; n > apart[k] && tried < rooms; ++tried, c = (c + 1) % rooms) {
                if (c == k || countIn(c, school) >= apart[c]) continue;
                bool moved = false;
                for (const std::size_t other : in[c]) {
                    const std::int32_t t = of[other];
                    if (t == school || countIn(k, t) >= apart[k]) continue;
                    // One of the school here, of the other's sex if there is one.
                    std::size_t mover = m;
                    for (const std::size_t i : in[k]) {
                        if (of[i] != school) continue;
                        if (mover == m || candidates[i].sex == candidates[other].sex) mover = i;
                        if (candidates[i].sex == candidates[other].sex) break;
                    }
                    move(mover, other);
                    moved = true;
                    break;
                }
                n -= moved ? 1 : 0;
            }
        }
    }

    // Boys and girls: each room's boys toward its share of all boys by seats;
    // a boy of a school in a room with too many changes places with a girl of
    // the same school in a room with too few, so no school's count moves.
    std::int64_t allBoys = 0;
    for (const Seatable& c : candidates) allBoys += c.sex == SexKind::Boy;
    std::vector<std::int64_t> excess(rooms, 0);
    std::int64_t before = 0;
    for (std::size_t k = 0; k < rooms; ++k) {
        const std::int64_t upTo = before + seats[k];
        excess[k] = -(allBoys * upTo / static_cast<std::int64_t>(m) - allBoys * before / static_cast<std::int64_t>(m));
        before = upTo;
    }
    for (std::size_t i = 0; i < m; ++i) excess[static_cast<std::size_t>(room[i])] += candidates[i].sex == SexKind::Boy;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t s = 0; s < schools * 3; s += 3) {
            std::vector<std::size_t> boys(sorted.begin() + static_cast<std::ptrdiff_t>(s == 0 ? 0 : start[s - 1]),
                                          sorted.begin() + static_cast<std::ptrdiff_t>(start[s]));
            std::vector<std::size_t> girls(sorted.begin() + static_cast<std::ptrdiff_t>(start[s]),
                                           sorted.begin() + static_cast<std::ptrdiff_t>(start[s + 1]));
            std::size_t b = 0, g = 0;
            while (b < boys.size() && g < girls.size()) {
                const auto rb = static_cast<std::size_t>(room[boys[b]]);
                const auto rg = static_cast<std::size_t>(room[girls[g]]);
                if (excess[rb] <= 0) {
                    ++b;
                } else if (excess[rg] >= 0) {
                    ++g;
                } else {
                    move(boys[b], girls[g]);
                    --excess[rb];
                    ++excess[rg];
                    ++b;
                    ++g;
                }
            }
        }
    }
    // Where no school has the boy and the girl for that, a boy and a girl of
    // two schools change places, so long as neither school then holds more in
    // a room than its share of the room rounded up (nor more than the room
    // seats apart).
    const auto share = [&](std::int32_t school, std::size_t k) {
        const std::int64_t n = std::int64_t{size[static_cast<std::size_t>(school)]} * seats[k];
        return std::min<std::int64_t>(apart[k], (n + static_cast<std::int64_t>(m) - 1) / static_cast<std::int64_t>(m));
    };
    std::vector<std::size_t> short_;
    for (std::size_t k = 0; k < rooms; ++k) {
        if (excess[k] < 0) short_.push_back(k);
    }
    std::size_t next = 0;
    for (std::size_t k = 0; k < rooms && !short_.empty(); ++k) {
        for (std::size_t b = 0; b < in[k].size() && excess[k] > 0; ++b) {
            const std::size_t boy = in[k][b];
            if (candidates[boy].sex != SexKind::Boy) continue;
            const std::int32_t s = of[boy];
            for (std::size_t tried = 0; tried < short_.size(); ++tried, next = (next + 1) % short_.size()) {
                const std::size_t k2 = short_[next];
                if (excess[k2] >= 0 || countIn(k2, s) + 1 > share(s, k2)) continue;
                std::size_t girl = m;
                for (const std::size_t j : in[k2]) {
                    if (candidates[j].sex == SexKind::Girl && (of[j] == s || countIn(k, of[j]) + 1 <= share(of[j], k))) {
                        girl = j;
                        break;
                    }
                }
                if (girl == m) continue;
                move(boy, girl);
                --excess[k];
                ++excess[k2];
                break;
            }
        }
    }
    return room;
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
