// Containers of the utility layer: AVL tree keyed by i32, intrusive queue,
// sorted array with binary search, keyed list of the timer service.
#include <cstdio>
#include <cstdlib>
#include "dsp/vdl_priv.h"

// ------------------------------------------------------------ AVL tree
i32 AVL_Cmpint(const SAvlNode *a, const SAvlNode *b)
{
    // The difference is taken in unsigned arithmetic, where overflow wraps instead of being
    // undefined, and its sign gives the order: keys 7 and 3 give 4, so a sorts after b. The order
    // is numeric for keys less than 2^31 apart, and the tree relies on that.
    return (i32)((u32)a->iKey - (u32)b->iKey);
}

namespace {

// The comparison gets the node first and the probe second, so a positive result means the node's
// key is the larger one and the search goes left. The caller holds the guard.
SAvlNode *avl_find(SAvlTree *t, i32 key)
{
    SAvlNode probe{};
    probe.iKey = key;
    SAvlNode *n = t->pstRoot;
    while (n) {
        i32 c = t->pfnCmp(n, &probe);
        if (c == 0) return n;
        n = c > 0 ? n->pstLeft : n->pstRight;
    }
    return nullptr;
}

// Lifts the right child, which must exist, over n and returns it as the new subtree root for the
// caller to link in. Balances are left alone because their new values depend on the case;
// rebalance sets them afterwards.
SAvlNode *rot_left(SAvlNode *n)
{
    SAvlNode *r = n->pstRight;
    n->pstRight = r->pstLeft;
    r->pstLeft = n;
    return r;
}

SAvlNode *rot_right(SAvlNode *n)
{
    SAvlNode *l = n->pstLeft;
    n->pstLeft = l->pstRight;
    l->pstRight = n;
    return l;
}

// Rebalances a node whose balance reached +-2; *shrunk tells whether the
// subtree's height went down by the rotation.
SAvlNode *rebalance(SAvlNode *n, bool *heightChanged, bool afterInsert)
{
    // cBalance is the height of the right subtree minus that of the left. Any value other than 2
    // is taken as -2 and handled by the mirrored half below.
    if (n->cBalance == 2) {
        SAvlNode *r = n->pstRight;
        if (r->cBalance >= 0) {
            SAvlNode *top = rot_left(n);
            // Only a removal leads here. With a left subtree of height h, both subtrees of r have
            // height h+1. After the rotation n holds h and h+1, hence 1, and r holds h+2 and h+1,
            // hence -1; the total stays h+3.
            if (r->cBalance == 0) {
                n->cBalance = 1;
                r->cBalance = -1;
                *heightChanged = afterInsert;   // removal: height unchanged
            } else {
                n->cBalance = 0;
                r->cBalance = 0;
                *heightChanged = !afterInsert;
            }
            return top;
        }
        // r leans left, so a single left rotation would only move the excess to the other side.
        // Turning r right first brings rl up, and the second rotation puts it on top with n and r
        // as its children.
        SAvlNode *rl = r->pstLeft;
        n->pstRight = rot_right(r);
        SAvlNode *top = rot_left(n);
        // rl's left subtree went to n and its right one to r. If rl leaned right, n got the
        // shorter part and ends at -1 with r at 0; if rl leaned left, r ends at 1 with n at 0.
        n->cBalance = rl->cBalance == 1 ? -1 : 0;
        r->cBalance = rl->cBalance == -1 ? 1 : 0;
        rl->cBalance = 0;
        *heightChanged = !afterInsert;
        return top;
    }
    SAvlNode *l = n->pstLeft;
    if (l->cBalance <= 0) {
        SAvlNode *top = rot_right(n);
        if (l->cBalance == 0) {
            n->cBalance = -1;
            l->cBalance = 1;
            *heightChanged = afterInsert;
        } else {
            n->cBalance = 0;
            l->cBalance = 0;
            *heightChanged = !afterInsert;
        }
        return top;
    }
    SAvlNode *lr = l->pstRight;
    n->pstLeft = rot_left(l);
    SAvlNode *top = rot_right(n);
    // Mirrored: lr's right subtree went to n and its left one to l, so lr at -1 leaves n at 1, and
    // lr at 1 leaves l at -1.
    n->cBalance = lr->cBalance == -1 ? 1 : 0;
    l->cBalance = lr->cBalance == 1 ? -1 : 0;
    lr->cBalance = 0;
    *heightChanged = !afterInsert;
    return top;
}

// Recurses to the free place and repairs on the way back. A level returns the root of its subtree,
// which may have changed by rotation and must be linked in by the level above, while grew tells
// that level whether the subtree became taller.
SAvlNode *avl_insert(SAvlTree *t, SAvlNode *n, SAvlNode *nw, bool *grew)
{
    if (!n) {
        *grew = true;
        return nw;
    }
    // An equal key would go right, but UT_AddToAVLTree turns duplicates away before calling this.
    if (t->pfnCmp(n, nw) <= 0) {
        n->pstRight = avl_insert(t, n->pstRight, nw, grew);
        if (*grew) n->cBalance++;
    } else {
        n->pstLeft = avl_insert(t, n->pstLeft, nw, grew);
        if (*grew) n->cBalance--;
    }
    if (!*grew) return n;
    // The new level filled the shorter side, so the height is as before and the ancestors need no
    // update.
    if (n->cBalance == 0) {
        *grew = false;
        return n;
    }
    // The balance was 0 before, so this subtree is now one level taller; grew stays true and the
    // parent has to adjust as well.
    if (n->cBalance == 1 || n->cBalance == -1) return n;
    bool hc = false;
    SAvlNode *top = rebalance(n, &hc, true);
    *grew = false;   // an insertion rotation restores the height
    return top;
}

// After the subtree on one side shrank: update the balance of n.
SAvlNode *shrunk_side(SAvlNode *n, bool leftShrank, bool *shrunk)
{
    // With the left side shrunk, 0 becomes 1 and the right side still sets the height, so the
    // ancestors are unaffected. -1 becomes 0 and the height drops by one. 1 becomes 2 and needs a
    // rotation, which itself reports whether the height dropped.
    n->cBalance += leftShrank ? 1 : -1;
    if (n->cBalance == 1 || n->cBalance == -1) {
        *shrunk = false;
        return n;
    }
    if (n->cBalance == 0) {
        *shrunk = true;
        return n;
    }
    bool hc = false;
    SAvlNode *top = rebalance(n, &hc, false);
    *shrunk = hc;
    return top;
}

// Unlinks the leftmost node of a non-empty subtree and hands it over in out; its right subtree
// moves up into its place. The node keeps its old links and balance, which remove_root then
// overwrites.
SAvlNode *remove_min(SAvlNode *n, SAvlNode **out, bool *shrunk)
{
    if (!n->pstLeft) {
        *out = n;
        *shrunk = true;
        return n->pstRight;
    }
    n->pstLeft = remove_min(n->pstLeft, out, shrunk);
    if (*shrunk) return shrunk_side(n, true, shrunk);
    return n;
}

SAvlNode *remove_max(SAvlNode *n, SAvlNode **out, bool *shrunk)
{
    if (!n->pstRight) {
        *out = n;
        *shrunk = true;
        return n->pstLeft;
    }
    n->pstRight = remove_max(n->pstRight, out, shrunk);
    if (*shrunk) return shrunk_side(n, false, shrunk);
    return n;
}

// Removes the node n itself from the subtree rooted at n.
SAvlNode *remove_root(SAvlNode *n, bool *shrunk)
{
    // When one child is absent, the balance rule lets the other be a single leaf at most, so it
    // moves up unchanged and the subtree loses one level.
    if (!n->pstLeft) {
        *shrunk = true;
        return n->pstRight;
    }
    if (!n->pstRight) {
        *shrunk = true;
        return n->pstLeft;
    }
    SAvlNode *rep = nullptr;
    bool s = false;
    // The replacement comes from the taller side, or from the right on a tie. Its loss turns a
    // balance of 1 into 0, or 0 into -1, so shrunk_side needs no rotation at this level.
    if (n->cBalance >= 0) {
        SAvlNode *right = remove_min(n->pstRight, &rep, &s);
        // The links of rep may be overwritten only now, after remove_min has passed its right
        // subtree on. n keeps its own links and is left for the caller to free.
        rep->pstLeft = n->pstLeft;
        rep->pstRight = right;
        rep->cBalance = n->cBalance;
        if (s) return shrunk_side(rep, false, shrunk);
    } else {
        SAvlNode *left = remove_max(n->pstLeft, &rep, &s);
        rep->pstLeft = left;
        rep->pstRight = n->pstRight;
        rep->cBalance = n->cBalance;
        if (s) return shrunk_side(rep, true, shrunk);
    }
    *shrunk = false;
    return rep;
}

// If the key is absent, gone is not written and the tree stays as it was, so the caller must start
// with gone at null to tell the two outcomes apart.
SAvlNode *avl_remove(SAvlTree *t, SAvlNode *n, const SAvlNode *probe, SAvlNode **gone, bool *shrunk)
{
    if (!n) {
        *shrunk = false;
        return nullptr;
    }
    i32 c = t->pfnCmp(n, probe);
    if (c == 0) {
        *gone = n;
        return remove_root(n, shrunk);
    }
    if (c > 0) {
        n->pstLeft = avl_remove(t, n->pstLeft, probe, gone, shrunk);
        if (*shrunk) return shrunk_side(n, true, shrunk);
    } else {
        n->pstRight = avl_remove(t, n->pstRight, probe, gone, shrunk);
        if (*shrunk) return shrunk_side(n, false, shrunk);
    }
    return n;
}

} // namespace

SAvlTree *UT_CreateAVLTree()
{
    SAvlTree *t = (SAvlTree *)calloc(1, sizeof(SAvlTree));
    if (!t) return nullptr;
    t->pfnCmp = AVL_Cmpint;
    // A semaphore with count 1 serves as the tree's lock: a wait takes it and a post gives it
    // back.
    t->pstGuard = UT_SemInit(1);
    if (!t->pstGuard) {
        UT_ErrorLog(3, "UT_CreateAVLTree : SemInit failed so tree can not be created");
        free(t);
        return nullptr;
    }
    return t;
}

i32 UT_AddToAVLTree(SAvlTree *t, i32 key, void *value)
{
    if (!t) return -1;
    // -2 asks for a wait without time limit. Lookup and insertion share one hold of the guard, so
    // two threads adding the same key cannot both find it absent.
    UT_SemWait(t->pstGuard, -2);
    if (avl_find(t, key)) {
        UT_SemPost(t->pstGuard);
        VDL_TRACE(3, 4, "The key =% d is already present in the AVL Tree\n", key);
        return -1;
    }
    SAvlNode *n = (SAvlNode *)calloc(1, sizeof(SAvlNode));
    if (!n) {
        UT_SemPost(t->pstGuard);
        return -1;
    }
    n->iKey = key;
    n->pvValue = value;
    bool grew = false;
    t->pstRoot = avl_insert(t, t->pstRoot, n, &grew);
    UT_SemPost(t->pstGuard);
    return 0;
}

// The stored value is neither returned nor freed; a caller that still needs the pointer has to
// fetch it with UT_SearchInAVLTree first.
void UT_RemFromAVLTree(SAvlTree *t, i32 key)
{
    if (!t) {
        VDL_TRACE(3, 4, "Tree Pointer passed is invalid\n");
        return;
    }
    UT_SemWait(t->pstGuard, -2);
    SAvlNode probe{};
    probe.iKey = key;
    SAvlNode *gone = nullptr;
    bool shrunk = false;
    t->pstRoot = avl_remove(t, t->pstRoot, &probe, &gone, &shrunk);
    UT_SemPost(t->pstGuard);
    if (!gone) {
        VDL_TRACE(3, 4, "The key =% d is not present in the AVL Tree.\n", key);
        return;
    }
    // The node was unlinked under the guard, so later lookups cannot reach it and it can be freed
    // outside.
    free(gone);
}

// Null means either that the key is absent or that a null value was stored under it.
void *UT_SearchInAVLTree(SAvlTree *t, i32 key)
{
    if (!t) {
        VDL_TRACE(3, 4, "Tree Pointer passed is invalid\n");
        return nullptr;
    }
    UT_SemWait(t->pstGuard, -2);
    SAvlNode *n = avl_find(t, key);
    void *v = n ? n->pvValue : nullptr;
    UT_SemPost(t->pstGuard);
    return v;
}

void UT_DeleteAVLTree(SAvlTree *t)
{
    if (!t) {
        VDL_TRACE(3, 4, "The pointer of AVL tree passed to free memoryis NULL");
        return;
    }
    // Taking off the root again and again keeps a valid tree at each step and needs no separate
    // traversal. Only the nodes are freed, not the values they point to.
    while (t->pstRoot) {
        SAvlNode *n = t->pstRoot;
        bool shrunk = false;
        t->pstRoot = remove_root(n, &shrunk);
        free(n);
    }
    UT_SemWait(t->pstGuard, -2);
    // The handle is copied out because the tree record is freed before the semaphore is posted and
    // destroyed.
    SSem *g = t->pstGuard;
    free(t);
    UT_SemPost(g);
    UT_SemDestroy(g);
}

// --------------------------------------------------------------- queue
namespace {
// The first pointer-sized field of a caller's node is the link, so node types must keep that field
// first. A node can be in one queue at a time, as a second one would overwrite the link.
inline void *&link_of(void *node) { return *(void **)node; }
} // namespace

SLinkedList *UT_CreateList()
{
    SLinkedList *l = (SLinkedList *)calloc(1, sizeof(SLinkedList));
    if (!l) {
        VDL_TRACE(3, 4, "Memory couldn't be alloted to linked list");
        return nullptr;
    }
    l->pstGuard = UT_SemInit(1);
    if (!l->pstGuard) {
        UT_ErrorLog(3, "UT_CreateList : SemInit failed so List can not be created");
        free(l);
        return nullptr;
    }
    return l;
}

void UT_AddToFront(SLinkedList *l, void *node)
{
    if (!node) {
        VDL_TRACE(3, 4, "Node passed to UT_AddToFront is NULL");
        return;
    }
    if (!l) return;
    UT_SemWait(l->pstGuard, -2);
    // In an empty queue the new node is the tail as well. Without that, the next UT_AddToTail
    // would take the queue for empty and replace the head, losing this node.
    if (l->pvHead) {
        link_of(node) = l->pvHead;
    } else {
        link_of(node) = nullptr;
        l->pvTail = node;
    }
    l->pvHead = node;
    UT_SemPost(l->pstGuard);
}

void UT_AddToTail(SLinkedList *l, void *node)
{
    if (!l) {
        UT_ErrorLog(3, "UT_AddToTail: Adding to null list\n");
        return;
    }
    if (!node) {
        VDL_TRACE(3, 4, "Node passed to UT_AddToTail is NULL");
        return;
    }
    UT_SemWait(l->pstGuard, -2);
    // The link is cleared because whatever the caller left in that field would otherwise be
    // followed as a further node.
    link_of(node) = nullptr;
    if (l->pvTail) link_of(l->pvTail) = node;
    else l->pvHead = node;
    l->pvTail = node;
    UT_SemPost(l->pstGuard);
}

void UT_RemoveNode(SLinkedList *l, void *node)
{
    if (!node) {
        VDL_TRACE(3, 4, "Node passed to UT_RemoveNode was NULL");
        return;
    }
    if (!l) return;
    UT_SemWait(l->pstGuard, -2);
    if (!l->pvHead) {
        UT_SemPost(l->pstGuard);
        VDL_TRACE(3, 4, "Linked list is EMPTY");
        return;
    }
    void *prev = nullptr;
    for (void *cur = l->pvHead; cur; prev = cur, cur = link_of(cur)) {
        if (cur != node) continue;
        if (cur == l->pvHead) l->pvHead = link_of(cur);
        // Removing the last node moves the tail to its predecessor, which is null if it was the
        // only one. A node that is not in the queue changes nothing, and a removed node still
        // belongs to the caller.
        if (cur == l->pvTail) l->pvTail = prev;
        if (prev) link_of(prev) = link_of(cur);
        break;
    }
    UT_SemPost(l->pstGuard);
}

// The node stays queued; taking it off needs a separate UT_RemoveNode, and the guard is free
// between the two calls.
void *UT_GetFrontNode(SLinkedList *l)
{
    if (!l) {
        VDL_TRACE(3, 4, "Pointer to linked list is NULL");
        return nullptr;
    }
    UT_SemWait(l->pstGuard, -2);
    void *h = l->pvHead;
    UT_SemPost(l->pstGuard);
    if (!h) VDL_TRACE(3, 2, "Uninitialized link list");
    return h;
}

i32 UT_IsListEmpty(SLinkedList *l)
{
    if (!l) return 1;
    UT_SemWait(l->pstGuard, -2);
    i32 e = l->pvHead ? 0 : 1;
    UT_SemPost(l->pstGuard);
    return e;
}

// Nodes still in the queue are not freed; they remain the caller's.
void UT_DelLinkedList(SLinkedList *l)
{
    if (!l) return;
    UT_SemDestroy(l->pstGuard);
    free(l);
}

// --------------------------------------------------------- sorted array
SSortedArray *UT_CreateSortedArray(u32 cap)
{
    SSortedArray *a = (SSortedArray *)calloc(1, sizeof(SSortedArray));
    if (!a) return nullptr;
    // At least one slot is requested because calloc may return null for size 0, which would look
    // like a lack of memory. A capacity of 0 still refuses additions.
    a->pastElem = (SSortedElement *)calloc(cap ? cap : 1, sizeof(SSortedElement));
    if (!a->pastElem) {
        free(a);
        return nullptr;
    }
    for (u32 i = 0; i < cap; i++) a->pastElem[i].uiKey = UT_FREE_KEY;
    a->uiCapacity = cap;
    a->pstGuard = UT_SemInit(1);
    if (!a->pstGuard) {
        UT_ErrorLog(3, "UT_CreateSortedArray : SemInit failed so array can not be created");
        free(a->pastElem);
        free(a);
        return nullptr;
    }
    return a;
}

// Bubble sort over the first uiCount slots, run with the guard held. Adding 4 to 2, 5, 9 gives 2,
// 5, 4, 9 after the first pass and 2, 4, 5, 9 after the second. Equal keys keep their order.
void UT_SortArray(SSortedArray *a)
{
    if (a->uiCount < 2) return;
    for (u32 i = 0; i + 1 < a->uiCount; i++) {
        for (u32 j = 1; j < a->uiCount - i; j++) {
            if (a->pastElem[j].uiKey < a->pastElem[j - 1].uiKey) {
                SSortedElement t = a->pastElem[j];
                a->pastElem[j] = a->pastElem[j - 1];
                a->pastElem[j - 1] = t;
            }
        }
    }
}

i32 UT_AddElement(SSortedArray *a, const SSortedElement *e)
{
    if (!a || !e) {
        VDL_TRACE(3, 4, "Array passed for adding an element was NULL");
        return -1;
    }
    UT_SemWait(a->pstGuard, -2);
    if (a->uiCount >= a->uiCapacity) {
        UT_SemPost(a->pstGuard);
        VDL_TRACE(3, 4, "Array passed is already full");
        return -1;
    }
    // Duplicate keys are accepted. The sort must follow before the guard is released, since
    // UT_SearchElement relies on ascending keys.
    a->pastElem[a->uiCount++] = *e;
    UT_SortArray(a);
    UT_SemPost(a->pstGuard);
    return 0;
}

i32 UT_RemElement(SSortedArray *a, const u32 *key)
{
    if (!a || !key) return -1;
    UT_SemWait(a->pstGuard, -2);
    for (u32 i = 0; i < a->uiCount; i++) {
        if (a->pastElem[i].uiKey != *key) continue;
        // The freed slot sorts behind the live ones before the count drops.
        a->pastElem[i].uiKey = UT_FREE_KEY;
        // Removing 5 from 3, 5, 9 sorts to 3, 9, free, and the lower count then cuts off the free
        // slot. Lowering the count first would cut off 9 instead.
        a->pastElem[i].uValue = 0;
        UT_SortArray(a);
        a->uiCount--;
        UT_SemPost(a->pstGuard);
        return 0;
    }
    UT_SemPost(a->pstGuard);
    UT_ErrorLog(3, "UT_RemElement: Element not found\n");
    return -1;
}

// The result points into the array, not to a copy, so it refers to this element only until the
// next addition or removal moves the slots.
SSortedElement *UT_SearchElement(u32 key, SSortedArray *a)
{
    VDL_TRACE(3, 1, "UT_SearchElement Entry\n");
    if (!a) return nullptr;
    UT_SemWait(a->pstGuard, -2);
    if (a->uiCount == 0) {
        UT_SemPost(a->pstGuard);
        VDL_TRACE(3, 1, "UT_SearchElement Exit - No Element in the List\n");
        return nullptr;
    }
    u32 lo = 0, hi = a->uiCount - 1;
    while (lo <= hi) {
        u32 mid = (lo + hi) / 2;
        u32 k = a->pastElem[mid].uiKey;
        if (k == key) {
            VDL_TRACE(3, 1, "UT_SearchElement Exit - SUCCESS\n");
            UT_SemPost(a->pstGuard);
            return &a->pastElem[mid];
        }
        if (key > k) {
            lo = mid + 1;
        } else {
            // hi is unsigned: at mid 0 the subtraction would wrap to the largest value and the
            // loop would read far outside the array. Searching 1 in 3, 7 ends here.
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    UT_SemPost(a->pstGuard);
    VDL_TRACE(3, 1, "UT_SearchElement Exit - Failure\n");
    return nullptr;
}

void UT_DeleteSortedArray(SSortedArray *a)
{
    if (!a) return;
    UT_SemDestroy(a->pstGuard);
    free(a->pastElem);
    free(a);
}

// ----------------------------------------------------------- keyed list
SLnlList *UT_create_linklist()
{
    // This list has no guard of its own, so its users must serialise access; the timer service
    // does so with its mutex.
    return (SLnlList *)calloc(1, sizeof(SLnlList));
}

namespace {
SLnlNode *new_lnl(uintptr_t value, u32 key)
{
    SLnlNode *n = (SLnlNode *)calloc(1, sizeof(SLnlNode));
    if (!n) {
        UT_ErrorLog(3, "Not enough memory");
        return nullptr;
    }
    n->uiKey = key;
    n->uValue = value;
    return n;
}
} // namespace

i32 UT_add_node_beg(SLnlList *l, uintptr_t value, u32 key)
{
    if (!l) return 255;
    SLnlNode *n = new_lnl(value, key);
    if (!n) return 255;
    n->pstNext = l->pstHead;
    l->pstHead = n;
    if (!l->pstTail) l->pstTail = n;
    l->uiCount++;
    return 0;
}

i32 UT_add_node_end(SLnlList *l, uintptr_t value, u32 key)
{
    if (!l) return 255;
    SLnlNode *n = new_lnl(value, key);
    if (!n) return 255;
    if (l->pstTail) l->pstTail->pstNext = n;
    else l->pstHead = n;
    l->pstTail = n;
    l->uiCount++;
    return 0;
}

namespace {
// Keeps keys ascending. A key equal to the head's goes in front of it; elsewhere a new entry
// follows those with the same key.
i32 add_sorted(SLnlList *l, uintptr_t value, u32 key, i32 shortMem)
{
    if (!l) return shortMem;
    if (!l->pstHead || l->pstHead->uiKey >= key) {
        i32 r = UT_add_node_beg(l, value, key);
        return r == 0 ? 0 : 255;
    }
    if (l->pstTail->uiKey <= key) {
        i32 r = UT_add_node_end(l, value, key);
        return r == 0 ? 0 : 255;
    }
    // Here the key lies between the head's and the tail's, so the new node gets a successor and
    // pstTail stays valid. Adding 20 to 10, 20, 30 places it before 30.
    SLnlNode *n = new_lnl(value, key);
    if (!n) return shortMem;
    SLnlNode *p = l->pstHead;
    while (p->pstNext && p->pstNext->uiKey <= key) p = p->pstNext;
    n->pstNext = p->pstNext;
    p->pstNext = n;
    l->uiCount++;
    return 0;
}
} // namespace

i32 UT_add_node_sorted(SLnlList *l, uintptr_t value, u32 key)
{
    return add_sorted(l, value, key, 255);
}

i32 UT_add_node_sorted_timer(SLnlList *l, uintptr_t value, u32 key)
{
    return add_sorted(l, value, key, -1);
}

// Finds the entry by value, not by key, and removes the first match. 0 means nothing was removed,
// so a stored value of 0 cannot be told from a miss.
uintptr_t UT_delete_node(SLnlList *l, uintptr_t value)
{
    if (!l || !l->pstHead) return 0;
    SLnlNode *prev = nullptr;
    for (SLnlNode *n = l->pstHead; n; prev = n, n = n->pstNext) {
        if (n->uValue != value) continue;
        if (prev) prev->pstNext = n->pstNext;
        else l->pstHead = n->pstNext;
        if (l->pstTail == n) l->pstTail = prev;
        l->uiCount--;
        uintptr_t v = n->uValue;
        free(n);
        return v;
    }
    return 0;
}

uintptr_t UT_delete_node_beg(SLnlList *l)
{
    if (!l) return 0;
    SLnlNode *n = l->pstHead;
    if (!n) {
        VDL_TRACE(3, 4, "UT_delete_node_beg:Link LIST EMPTY!!!");
        return 0;
    }
    l->pstHead = n->pstNext;
    // A tail left pointing at the freed node would be written through by the next UT_add_node_end.
    if (!l->pstHead) l->pstTail = nullptr;
    l->uiCount--;
    uintptr_t v = n->uValue;
    free(n);
    return v;
}

SLnlNode *UT_get_node_beg(SLnlList *l)
{
    if (!l) {
        UT_ErrorLog(3, "Linklist not initialise");
        return nullptr;
    }
    return l->pstHead;
}

i32 UT_get_first_entry_ID(SLnlList *l)
{
    if (!l || !l->pstHead) {
        UT_ErrorLog(3, "Linklist not initialise");
        return -1;
    }
    return (i32)l->pstHead->uiKey;
}

i32 UT_modulo_compare(u32 a, u32 b)
{
    // Lets a stay ahead of b when the counter has just wrapped: 0xFFFFFFF0 against 5 gives 0, as
    // if a were smaller. Outside these two windows of 100 values the plain comparison decides.
    if (a >= 0xFFFFFFFFu - 99u && b <= 99u) return 0;
    return a < b ? 0 : 2;
}

// Returns 0 when the first key is already past, 1 when it equals t, 2 when it is still ahead and
// 255 for an empty or null list. Equality is tested first because UT_modulo_compare reports it as
// 2.
i32 UT_compare_first_entry(SLnlList *l, u32 t)
{
    if (!l || !l->pstHead) return 255;
    if (l->pstHead->uiKey == t) return 1;
    return UT_modulo_compare(l->pstHead->uiKey, t);
}

void UT_display_lnl(SLnlList *l)
{
    if (!l) return;
    for (SLnlNode *n = l->pstHead; n; n = n->pstNext) printf("%u \r\n", n->uiKey);
}

void *UT_calloc(u32 count, u32 size)
{
    return calloc(count, size);
}

u8 UT_IsLittleEndian()
{
    const u16 probe = 1;
    return *(const u8 *)&probe == 1 ? 1 : 0;
}

void UT_BtoLl(u32 *value)
{
    // Only a big-endian host swaps the bytes, so 0x11223344 becomes 0x44332211 there and stays
    // unchanged on a little-endian one.
    if (UT_IsLittleEndian()) return;
    VDL_TRACE(1, 1, "VCORE_BigToLittleEndian: Swaping \n");
    u32 v = *value;
    *value = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
