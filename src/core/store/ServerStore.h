// What a record is saved through: the server store as the records see it. ServerManager
// implements it; the records include this header and not the store's, so that the store stands on
// the records and not the other way round as well.
#pragma once

#include <memory>

namespace pellam {

class ServerInfo;

class ServerStore {
public:
    // The process's store, ServerManager::sharedManager(): made on first use, never destroyed.
    static ServerStore& shared();

    virtual ~ServerStore() = default;

    // Files the record in the list of its type and writes everything; false when the store
    // refuses it.
    virtual bool saveServer(const std::shared_ptr<ServerInfo>& server) = 0;
};

}  // namespace pellam
