// Something XMPP tasks are created under: the client, or another task. A parent owns its tasks and
// deletes them with itself; the runner deletes a task earlier, once it is done.
#pragma once

#include <vector>

namespace pellam::rendezvous {

class XmppClient;
class XmppTask;

class XmppTaskParent {
public:
    XmppTaskParent(const XmppTaskParent&) = delete;
    XmppTaskParent& operator=(const XmppTaskParent&) = delete;

    XmppClient* GetClient() const { return m_client; }
    const std::vector<XmppTask*>& children() const { return m_children; }

protected:
    explicit XmppTaskParent(XmppClient* client) : m_client(client) {}
    virtual ~XmppTaskParent();
    void DeleteChildren();

private:
    friend class XmppTask;
    friend class XmppPump;
    void AddChild(XmppTask* child) { m_children.push_back(child); }
    void RemoveChild(XmppTask* child);
    // Deletes the children that are done, and theirs, the whole tree down.
    void DeleteDoneChildren();

    XmppClient* m_client;
    std::vector<XmppTask*> m_children;
};

}  // namespace pellam::rendezvous
