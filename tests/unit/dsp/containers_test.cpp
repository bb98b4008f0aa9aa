// Containers and OS layer of the DSP library: AVL tree shape under random
// use, sorted array, keyed timer list, queue, semaphores and timers.
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "tests/unit/dsp/dsp_env.h"

using namespace std::chrono;

namespace {

// Height of a subtree, checking order and balance on the way.
int check(const SAvlNode *n, long long lo, long long hi, int *count)
{
    // An empty subtree has height 0 and adds nothing to count, so a leaf comes out with height 1
    // and balance 0.
    if (!n) return 0;
    // Both bounds are exclusive and tighten on the way down: the left child keeps lo and gets this
    // key as its upper limit. A key that is right for its parent but wrong for a node higher up
    // therefore still fails, and so does a duplicate.
    EXPECT_GT(n->iKey, lo);
    EXPECT_LT(n->iKey, hi);
    int l = check(n->pstLeft, lo, n->iKey, count);
    int r = check(n->pstRight, n->iKey, hi, count);
    // The stored balance is right height minus left height, so a left-heavy node holds -1.
    // Comparing it with heights measured here catches a rotation that fixed the links but not the
    // balance.
    EXPECT_EQ(n->cBalance, r - l) << "key " << n->iKey;
    EXPECT_LE(std::abs(r - l), 1);
    // The count is added to and never reset here, so the caller must pass it in as zero.
    ++*count;
    return 1 + std::max(l, r);
}

} // namespace

TEST(DspAvl, RandomUseKeepsOrderBalanceAndValues)
{
    SAvlTree *t = UT_CreateAVLTree();
    ASSERT_NE(t, nullptr);
    std::map<int, int> ref;
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    // Only the addresses matter; the ints are never read. Key + 256 maps -256..255 onto 0..511, so
    // each key has its own pointer and a lookup that returns another key's value is noticed.
    static int values[512];
    for (int step = 0; step < 4000; step++) {
        int key = (int)(rng() % 512) - 256;
        // About two steps in three add and the rest remove. Keys repeat often, so duplicates and
        // removals of absent keys come up as well.
        if (rng() % 3) {
            i32 r = UT_AddToAVLTree(t, key, &values[key + 256]);
            // The map is the model and must be asked before the emplace below; afterwards it would
            // hold the key in either case and -1 would always be expected.
            EXPECT_EQ(r, ref.count(key) ? -1 : 0);
            ref.emplace(key, key);
        } else {
            UT_RemFromAVLTree(t, key);
            ref.erase(key);
        }
        // The whole tree is walked only now and then. The limits of -1000 and 1000 lie outside the
        // key range, so they never reject a key by themselves.
        if (step % 97 == 0) {
            int n = 0;
            check(t->pstRoot, -1000, 1000, &n);
            ASSERT_EQ(n, (int)ref.size());
        }
    }
    // The sweep covers the full key range, so keys that were removed or never added must give
    // null.
    for (int k = -256; k < 256; k++)
        EXPECT_EQ(UT_SearchInAVLTree(t, k), ref.count(k) ? &values[k + 256] : nullptr) << k;
    UT_DeleteAVLTree(t);
}

TEST(DspAvl, DuplicateKeepsFirstValueAndTwoChildRemovalTakesTheTallerSide)
{
    SAvlTree *t = UT_CreateAVLTree();
    int a, b;
    ASSERT_EQ(UT_AddToAVLTree(t, 10, &a), 0);
    EXPECT_EQ(UT_AddToAVLTree(t, 10, &b), -1);
    EXPECT_EQ(UT_SearchInAVLTree(t, 10), &a);
    // Balanced root: its successor replaces it.
    UT_AddToAVLTree(t, 5, &a);
    UT_AddToAVLTree(t, 15, &a);
    UT_RemFromAVLTree(t, 10);
    // With 5 and 15 below it the root has balance 0. The next key above 10 is 15, so 15 moves up
    // and keeps 5 on its left.
    EXPECT_EQ(t->pstRoot->iKey, 15);
    UT_DeleteAVLTree(t);
    // Left-heavy root: its predecessor replaces it.
    t = UT_CreateAVLTree();
    // This order needs no rotation: 3 goes below 5, the left side is two high and the right side
    // one, which gives the root balance -1.
    for (int k : {10, 5, 15, 3}) UT_AddToAVLTree(t, k, &a);
    ASSERT_EQ(t->pstRoot->iKey, 10);
    ASSERT_EQ(t->pstRoot->cBalance, -1);
    UT_RemFromAVLTree(t, 10);
    // The largest key on the left is 5; it moves up and its child 3 takes its old place, leaving 3
    // and 15 under 5.
    EXPECT_EQ(t->pstRoot->iKey, 5);
    int n = 0;
    check(t->pstRoot, -1000, 1000, &n);
    EXPECT_EQ(n, 3);
    UT_RemFromAVLTree(t, 999);   // absent: nothing changes
    n = 0;
    check(t->pstRoot, -1000, 1000, &n);
    EXPECT_EQ(n, 3);
    UT_DeleteAVLTree(t);
    EXPECT_EQ(UT_AddToAVLTree(nullptr, 1, &a), -1);
    EXPECT_EQ(UT_SearchInAVLTree(nullptr, 1), nullptr);
}

TEST(DspSortedArray, FullArrayRemovalAndSearchAtTheEdges)
{
    SSortedArray *a = UT_CreateSortedArray(3);
    int x;
    // The keys go in out of order, so the order checked below comes from the array and not from
    // the calls.
    const u32 keys[] = {30, 10, 20};
    for (u32 k : keys) {
        // The value is an address plus the key, which makes it different for each element and
        // shows that key and value move together.
        SSortedElement e{k, (uintptr_t)&x + k};
        ASSERT_EQ(UT_AddElement(a, &e), 0);
    }
    SSortedElement extra{40, 0};
    EXPECT_EQ(UT_AddElement(a, &extra), -1);
    EXPECT_EQ(a->pastElem[0].uiKey, 10u);
    EXPECT_EQ(a->pastElem[2].uiKey, 30u);
    u32 mid = 20;
    EXPECT_EQ(UT_RemElement(a, &mid), 0);
    // The key went with the first removal, so a second attempt reports -1.
    EXPECT_EQ(UT_RemElement(a, &mid), -1);
    ASSERT_NE(UT_SearchElement(10, a), nullptr);
    EXPECT_EQ(UT_SearchElement(10, a)->uValue, (uintptr_t)&x + 10);
    ASSERT_NE(UT_SearchElement(30, a), nullptr);
    // Only 10 and 30 are left. The keys 5 and 0 fall before the first element and 31 just after
    // the last, the places where a search could step out of the used range.
    EXPECT_EQ(UT_SearchElement(5, a), nullptr);
    EXPECT_EQ(UT_SearchElement(0, a), nullptr);
    EXPECT_EQ(UT_SearchElement(31, a), nullptr);
    // Removing 20 moved 30 down to slot 1, and the vacated last slot is marked free.
    EXPECT_EQ(a->pastElem[2].uiKey, UT_FREE_KEY);
    UT_DeleteSortedArray(a);
}

TEST(DspKeyedList, OrderedInsertionAndModuloCompare)
{
    SLnlList *l = UT_create_linklist();
    UT_add_node_sorted_timer(l, 1, 5);
    UT_add_node_sorted_timer(l, 2, 5);
    EXPECT_EQ(l->pstHead->uValue, 2u);   // equal to the head: in front
    SLnlList *m = UT_create_linklist();
    UT_add_node_sorted_timer(m, 1, 3);
    UT_add_node_sorted_timer(m, 2, 5);
    UT_add_node_sorted_timer(m, 3, 5);
    UT_add_node_sorted_timer(m, 4, 4);
    std::vector<uintptr_t> order;
    for (SLnlNode *n = m->pstHead; n; n = n->pstNext) order.push_back(n->uValue);
    // The third argument is the key that orders the list. Value 1 has key 3 and stays first, 4 has
    // key 4 and goes between, and 3 ties with 2 away from the head and so lands behind it, unlike
    // the tie with the head above.
    EXPECT_EQ(order, (std::vector<uintptr_t>{1, 4, 2, 3}));
    EXPECT_EQ(UT_delete_node(m, 3), 3u);
    // The removed node was the tail, so the tail pointer has to step back to its predecessor.
    EXPECT_EQ(m->pstTail->uValue, 2u);
    EXPECT_EQ(m->uiCount, 3u);
    // The loop stops at the first zero result, so it suits only lists whose stored values are not
    // zero.
    while (UT_delete_node_beg(m)) {}
    EXPECT_EQ(m->pstHead, nullptr);
    EXPECT_EQ(m->pstTail, nullptr);
    EXPECT_EQ(UT_compare_first_entry(m, 1), 255);
    free(m);
    while (UT_delete_node_beg(l)) {}
    free(l);

    // The result is 0 when a comes before b: plainly smaller, or within the last 100 values before
    // the wrap (0xFFFFFF9C is 2^32 - 100) while b is below 100. The last three rows stand on and
    // just past both limits; equal or later gives 2.
    const struct {
        u32 a, b;
        i32 r;
    } cases[] = {{0xFFFFFFF0u, 5, 0}, {5, 0xFFFFFFF0u, 0}, {7, 7, 2}, {8, 7, 2}, {0xFFFFFF9Bu, 5, 2}, {0xFFFFFF9Cu, 99, 0}, {0xFFFFFF9Cu, 100, 2}};
    for (auto c : cases) EXPECT_EQ(UT_modulo_compare(c.a, c.b), c.r) << c.a << " " << c.b;
}

TEST(DspQueue, RemovalOfLoneAndForeignNodes)
{
    struct Node {
        void *next;
        int v;
    } a{nullptr, 1}, b{nullptr, 2}, c{nullptr, 3};
    SLinkedList *q = UT_CreateList();
    UT_AddToTail(q, &a);
    // b was never queued, so the call must leave a in place.
    UT_RemoveNode(q, &b);
    EXPECT_EQ(UT_GetFrontNode(q), &a);
    UT_RemoveNode(q, &a);
    EXPECT_EQ(q->pvHead, nullptr);
    // Taking off the lone node has to clear both ends; a stale tail would make the next append
    // link to a node no longer queued.
    EXPECT_EQ(q->pvTail, nullptr);
    EXPECT_EQ(UT_IsListEmpty(q), 1);
    UT_AddToTail(q, &a);
    UT_AddToTail(q, &b);
    UT_AddToTail(q, &c);
    UT_RemoveNode(q, &c);
    EXPECT_EQ(q->pvTail, &b);
    UT_RemoveNode(q, &a);
    EXPECT_EQ(UT_GetFrontNode(q), &b);
    EXPECT_EQ(UT_GetFrontNode(q), &b);   // looking does not take it off
    // b is still queued and lives on the stack, so this may release the list but not its nodes.
    UT_DelLinkedList(q);
    EXPECT_EQ(UT_IsListEmpty(nullptr), 1);
}

TEST(DspOs, SemaphoreWaitsOnTheMonotonicClock)
{
    SSem *s = UT_SemInit(0);
    // A time-out of 0 only polls: with no post it fails at once, and after one post it takes that
    // post.
    EXPECT_EQ(UT_SemWait(s, 0), -1);
    UT_SemPost(s);
    EXPECT_EQ(UT_SemWait(s, 0), 0);
    auto t0 = steady_clock::now();
    EXPECT_EQ(UT_SemWait(s, 250), -1);
    auto ms = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // The lower limit leaves 10 ms of slack for rounding, the upper one leaves room for a loaded
    // machine.
    EXPECT_GE(ms, 240);
    EXPECT_LT(ms, 2000);
    std::thread t([&] {
        std::this_thread::sleep_for(milliseconds(50));
        UT_SemPost(s);
    });
    EXPECT_EQ(UT_SemWait(s, -2), 0);
    // The thread must have left UT_SemPost before the semaphore is destroyed.
    t.join();
    UT_SemDestroy(s);
    EXPECT_EQ(UT_SemWait(nullptr, 10), -1);
    EXPECT_EQ(UT_SemPost(nullptr), -1);
}

namespace {
std::atomic<int> g_fired{0};
std::atomic<bool> g_inside{false};
void count_cb(void *) { g_fired++; }
void slow_cb(void *)
{
    // The flag goes up before the sleep and comes down after the count, so whoever sees it fall
    // also sees the count.
    g_inside = true;
    std::this_thread::sleep_for(milliseconds(400));
    g_fired++;
    g_inside = false;
}
} // namespace

TEST(DspOs, TimerArmedTwiceFiresOnceAndDeleteWaitsForItsCallback)
{
    ASSERT_EQ(UT_TimerInit(), 0);
    STimer *t = UT_CreateTimer();
    int arg;
    UT_StartTimer(t, 0, count_cb, &arg);
    UT_StartTimer(t, 0, count_cb, &arg);
    // Long enough for a second firing to show if the second start had added a timer instead of
    // arming the same one again.
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_EQ(g_fired.load(), 1);

    // A stopped timer does not fire.
    UT_StartTimer(t, 1, count_cb, &arg);
    UT_StopTimer(t);
    // The wait runs past the one second the timer was given, so a stop that failed would raise the
    // count.
    std::this_thread::sleep_for(milliseconds(2200));
    EXPECT_EQ(g_fired.load(), 1);

    g_fired = 0;
    UT_StartTimer(t, 0, slow_cb, &arg);
    while (!g_inside) std::this_thread::sleep_for(milliseconds(5));
    UT_DeleteTimer(t);   // returns only once the callback has ended
    EXPECT_EQ(g_fired.load(), 1);
    EXPECT_FALSE(g_inside.load());
    UT_TimerShutDown();
}

TEST(DspOs, TimerThreadSleepsToItsFirstTimerAndWakesForASoonerOne)
{
    // The thread sleeps with nothing pending; a 30 s timer, then a 1 s
    // one armed after it: the sooner fires at its second all the same,
    // the later one not yet.
    ASSERT_EQ(UT_TimerInit(), 0);
    // The pause lets the timer thread reach its idle sleep, so the first start has to wake it.
    std::this_thread::sleep_for(milliseconds(50));
    g_fired = 0;
    STimer *late = UT_CreateTimer();
    STimer *soon = UT_CreateTimer();
    int arg;
    UT_StartTimer(late, 30, count_cb, &arg);
    const auto armed = std::chrono::steady_clock::now();
    UT_StartTimer(soon, 1, count_cb, &arg);
    // The ten seconds bound the loop, so a timer that never fires fails the checks below instead
    // of hanging the test.
    while (g_fired.load() == 0 && std::chrono::steady_clock::now() - armed < std::chrono::seconds(10))
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_EQ(g_fired.load(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - armed, std::chrono::milliseconds(2500));
    // This timer is still armed with most of its 30 s to go, so deletion is exercised on a pending
    // timer too.
    UT_DeleteTimer(late);
    UT_DeleteTimer(soon);
    UT_TimerShutDown();
}
