#include <string>

#include "LibVncReference.h"

// libvncserver's writer of the password-file format; its header declares it without C linkage.
extern "C" int rfbEncryptAndStorePasswd(char* passwd, char* fname);

namespace pellam::test {

bool writeVncPasswordFile(const std::string& path, const std::string& password) {
    return rfbEncryptAndStorePasswd(const_cast<char*>(password.c_str()),
                                    const_cast<char*>(path.c_str())) == 0;
}

}  // namespace pellam::test
