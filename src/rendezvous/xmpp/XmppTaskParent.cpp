/*
 * Owns a parent's list of tasks and deletes them, either all at once or only the done ones, down
 * the whole tree.
 */
#include "rendezvous/xmpp/XmppTaskParent.h"

#include <algorithm>

#include "rendezvous/xmpp/XmppTask.h"

namespace pellam::rendezvous {

XmppTaskParent::~XmppTaskParent()
{
    DeleteChildren();
}

void XmppTaskParent::DeleteChildren()
{
    // Moved out first, because each child's destructor calls RemoveChild here and would otherwise
    // change the list being walked.
    const std::vector<XmppTask*> children = std::move(m_children);
    m_children.clear();
    for (XmppTask* child : children)
        delete child;
}

void XmppTaskParent::RemoveChild(XmppTask* child)
{
    std::erase(m_children, child);
}

void XmppTaskParent::DeleteDoneChildren()
{
    std::vector<XmppTask*> done;
    // Done children leave the list before any is deleted, for the same reason.
    std::erase_if(m_children, [&done](XmppTask* child) {
        if (!child->IsDone())
            return false;
        done.push_back(child);
        return true;
    });
    for (XmppTask* child : done)
        delete child;
    for (XmppTask* child : m_children)
        child->DeleteDoneChildren();
}

}  // namespace pellam::rendezvous
