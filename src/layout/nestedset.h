#pragma once

// Reading rule of stored trees: rows arrive by ascending left bound; a row
// whose left bound is a node's left bound + 1 is that node's first child,
// one whose left bound is a node's right bound + 1 is that node's next
// sibling. Returns the parent the new row belongs under, or null when it
// fits nowhere (a broken tree). Node needs Lft(), Rgt(), a Parent pointer
// and its children reachable through CHILDREN(node).
template <class Node, class Children>
Node *FindNestedSetParent(Node *n, int xLft, Children children)
{
    if (xLft == n->Lft() + 1)
        return n;
    if (xLft == n->Rgt() + 1)
        return n->Parent;
    for (auto &c : children(n))
        if (Node *p = FindNestedSetParent(&*c, xLft, children))
            return p;
    return nullptr;
}
