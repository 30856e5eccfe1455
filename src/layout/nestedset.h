#pragma once

// Reading rule of stored trees: rows arrive by ascending left bound; a row
// whose left bound is a node's left bound + 1 is that node's first child,
// one whose left bound is a node's right bound + 1 is that node's next
// sibling. Returns the parent the new row belongs under, or null when it
// fits nowhere (a broken tree). Node needs Lft(), Rgt(), a Parent pointer
// and its children reachable through CHILDREN(node).
// A row must also lie inside the bounds of the parent it is put under, and
// come after the children already placed there, or overlapping rows and rows
// that share a left bound would pass as children.
template <class Node>
bool NestedSetInside(const Node *p, int xLft, int xRgt)
{
    return p && p->Lft() < xLft && xLft < xRgt && xRgt < p->Rgt();
}

template <class Node, class Children>
Node *FindNestedSetParent(Node *n, int xLft, int xRgt, Children children)
{
    if (xLft == n->Lft() + 1)
        return children(n).empty() && NestedSetInside(n, xLft, xRgt) ? n : nullptr;
    if (xLft == n->Rgt() + 1) {
        const bool last = n->Parent && &*children(n->Parent).back() == n;
        return last && NestedSetInside(n->Parent, xLft, xRgt) ? n->Parent : nullptr;
    }
    for (auto &c : children(n))
        if (Node *p = FindNestedSetParent(&*c, xLft, xRgt, children))
            return p;
    return nullptr;
}
