// The deck of shuffles: the keys drawn from the one stream on this thread, in order, while the
// other threads sort each batch of them as soon as it is drawn. A shuffle's sort and deal depend
// on its own keys only, so the deck is the same for every number of threads.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "numeric/uniform_random.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/permutation_engine.hpp"

namespace zelvora {

namespace {

// Shuffles drawn before the sorters are told: a wake-up costs a system call, a batch's draws
// some 100 microseconds at a few thousand records.
constexpr int DRAW_BATCH = 8;
// Batches of keys held at once, per sorting thread: room for each to have one in hand and one
// waiting, so that the draw seldom waits for a free batch.
constexpr int BATCHES_PER_SORTER = 3;

// A room of the ring is free, or holds drawn batch b (its ready state).
constexpr int FREE_ROOM = -1;
constexpr int readyState(int batch) { return batch; }

struct DeckDraw {
    const std::vector<std::uint16_t>& labelOf;
    ShuffleDeck& deck;
    int nLines = 0;
    std::size_t stride = 0; // keys and order of a shuffle: slots 1..nLines
    int nBatches = 0;       // of the whole deck
    int nRing = 0;          // batches held at once
    std::vector<float> keys;                 // [ring slot][shuffle of the batch][record]
    std::vector<std::atomic<int>> rooms;     // per ring slot: FREE_ROOM, or readyState of its batch
    std::atomic<int> nextToSort{0};          // the next batch a sorter takes

    DeckDraw(const std::vector<std::uint16_t>& labels, ShuffleDeck& shuffles) : labelOf(labels), deck(shuffles) {}
    float* batchKeys(int slot) { return keys.data() + static_cast<std::size_t>(slot) * DRAW_BATCH * stride; }
};

// One shuffle's keys sorted and dealt: position i keeps record i's label and takes the
// genotypes of record byKey[i].
void sortAndDeal(DeckDraw& draw, int n, float* key, std::vector<int>& byKey, KeySortScratch& scratch) {
    const int nLines = draw.nLines;
    for (int i = 1; i <= nLines; ++i) byKey[static_cast<std::size_t>(i)] = i;
    // Where tied keys go is part of the shuffle: this sort places them as the exchange sort does.
    sortShuffleKeys(nLines, key, byKey.data(), scratch);
    std::uint16_t* const dealt =
        draw.deck.populationOf.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(nLines);
    for (int i = 1; i <= nLines; ++i)
        dealt[byKey[static_cast<std::size_t>(i)] - 1] = draw.labelOf[static_cast<std::size_t>(i) - 1];
}

void sortBatch(DeckDraw& draw, int batch, std::vector<int>& byKey, KeySortScratch& scratch) {
    const int slot = batch % draw.nRing;
    const int first = batch * DRAW_BATCH + 1;
    const int last = std::min(draw.deck.nShuffles, first + DRAW_BATCH - 1);
    for (int n = first; n <= last; ++n)
        sortAndDeal(draw, n, draw.batchKeys(slot) + static_cast<std::size_t>(n - first) * draw.stride, byKey, scratch);
}

void drawBatch(DeckDraw& draw, RandomStream& stream, int batch) {
    const int slot = batch % draw.nRing;
    const int first = batch * DRAW_BATCH + 1;
    const int last = std::min(draw.deck.nShuffles, first + DRAW_BATCH - 1);
    // One stream, drawn in order: shuffle by shuffle, record by record.
    for (int n = first; n <= last; ++n) {
        float* const key = draw.batchKeys(slot) + static_cast<std::size_t>(n - first) * draw.stride;
        uniformRandoms(stream, key + 1, draw.nLines);
    }
}

// A thread's working room for the sorts, made before the threads start, so that no sorter
// allocates (and none can fail) once the draw is under way.
struct SortRoom {
    std::vector<int> byKey;
    KeySortScratch scratch;
};

SortRoom sortRoom(const DeckDraw& draw) {
    SortRoom room;
    room.byKey.assign(draw.stride, 0);
    // The scratch is sized by the largest count sorted: one sort of a full shuffle sizes it.
    std::vector<float> key(draw.stride, 0.5f);
    for (int i = 1; i <= draw.nLines; ++i) room.byKey[static_cast<std::size_t>(i)] = i;
    sortShuffleKeys(draw.nLines, key.data(), room.byKey.data(), room.scratch);
    return room;
}

// A sorting thread: takes the batches in turn, waits for each to be drawn, sorts it and frees its
// room of the ring for the draw. It waits on that room alone, so a batch drawn wakes one thread.
void sortBatches(DeckDraw& draw, SortRoom& mine) {
    for (int batch = draw.nextToSort.fetch_add(1); batch < draw.nBatches; batch = draw.nextToSort.fetch_add(1)) {
        std::atomic<int>& room = draw.rooms[static_cast<std::size_t>(batch % draw.nRing)];
        for (int state = room.load(std::memory_order_acquire); state != readyState(batch);
             state = room.load(std::memory_order_acquire))
            room.wait(state, std::memory_order_acquire);
        sortBatch(draw, batch, mine.byKey, mine.scratch);
        room.store(FREE_ROOM, std::memory_order_release);
        room.notify_all();
    }
}

// The draw on this thread, batch by batch into the ring, each batch handed to its sorter as soon
// as it is drawn.
void drawIntoRing(DeckDraw& draw, RandomStream& stream) {
    for (int batch = 0; batch < draw.nBatches; ++batch) {
        std::atomic<int>& room = draw.rooms[static_cast<std::size_t>(batch % draw.nRing)];
        for (int state = room.load(std::memory_order_acquire); state != FREE_ROOM;
             state = room.load(std::memory_order_acquire))
            room.wait(state, std::memory_order_acquire);
        drawBatch(draw, stream, batch);
        room.store(readyState(batch), std::memory_order_release);
        room.notify_all();
    }
}

// Everything on this thread: draw a batch, sort it, and so on.
void drawAndSortHere(DeckDraw& draw, RandomStream& stream) {
    SortRoom room = sortRoom(draw);
    for (int batch = 0; batch < draw.nBatches; ++batch) {
        drawBatch(draw, stream, batch);
        sortBatch(draw, batch, room.byKey, room.scratch);
    }
}

// The sorters on threads of their own, started once, the draw on this one. A sorter the system
// will not start leaves its share to the others; with none started everything is done here.
void drawWithSorters(DeckDraw& draw, RandomStream& stream, int sorters) {
    std::vector<SortRoom> rooms;
    rooms.reserve(static_cast<std::size_t>(sorters));
    for (int t = 0; t < sorters; ++t) rooms.push_back(sortRoom(draw));
    std::vector<std::thread> started;
    for (SortRoom& room : rooms) {
        try {
            started.emplace_back(sortBatches, std::ref(draw), std::ref(room));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (started.empty()) {
        drawAndSortHere(draw, stream);
        return;
    }
    drawIntoRing(draw, stream);
    for (std::thread& sorter : started) sorter.join();
}

} // namespace

void drawShuffles(const std::vector<std::uint16_t>& labelOf, int nShuffles, std::int32_t seed, ShuffleDeck& deck,
                  int threads) {
    DeckDraw draw(labelOf, deck);
    draw.nLines = static_cast<int>(labelOf.size());
    draw.stride = static_cast<std::size_t>(draw.nLines) + 1;
    deck.nShuffles = nShuffles;
    deck.nIndividuals = draw.nLines;
    deck.populationOf.assign(static_cast<std::size_t>(nShuffles) * static_cast<std::size_t>(draw.nLines), 0);
    draw.nBatches = (nShuffles + DRAW_BATCH - 1) / DRAW_BATCH;
    const int sorters = std::min(std::max(1, threads) - 1, draw.nBatches);
    draw.nRing = std::max(1, std::min(draw.nBatches, BATCHES_PER_SORTER * std::max(1, sorters)));
    draw.keys.assign(static_cast<std::size_t>(draw.nRing) * DRAW_BATCH * draw.stride, 0.0f);
    draw.rooms = std::vector<std::atomic<int>>(static_cast<std::size_t>(draw.nRing));
    for (std::atomic<int>& room : draw.rooms) room.store(FREE_ROOM);
    // The generator starts from a seed <= 0; S and -S name the same stream.
    RandomStream stream = seededStream(seed > 0 ? -seed : seed);
    if (sorters > 0)
        drawWithSorters(draw, stream, sorters);
    else
        drawAndSortHere(draw, stream);
}

} // namespace zelvora
