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
template <class Node> bool NestedSetInside(const Node *ANode, int ALft, int ARgt)
{
    return ANode && ANode->Lft() < ALft && ALft < ARgt && ARgt < ANode->Rgt();
}

template <class Node, class Children> Node *FindNestedSetParent(Node *ANode, int ALft, int ARgt, Children AChildren)
{
    if (ALft == ANode->Lft() + 1)
        return AChildren(ANode).empty() && NestedSetInside(ANode, ALft, ARgt) ? ANode : nullptr;
    if (ALft == ANode->Rgt() + 1) {
        const bool last = ANode->Parent && &*AChildren(ANode->Parent).back() == ANode;
        return last && NestedSetInside(ANode->Parent, ALft, ARgt) ? ANode->Parent : nullptr;
    }
    for (auto &c : AChildren(ANode))
        if (Node *p = FindNestedSetParent(&*c, ALft, ARgt, AChildren))
            return p;
    return nullptr;
}
