// Turns a node name (the user part of a JID) supplied by the service configuration into a
// lower-case JID node with its special characters escaped as backslash sequences.
#pragma once

#include <string>

namespace pellam::rendezvous {

// Lower-cases the node byte by byte (ASCII letters only) and then replaces, in this order, a
// backslash, space, double quote, ampersand, apostrophe, slash, colon, less-than sign, greater-than
// sign and at sign by a backslash and the character's code in two lower-case hexadecimal digits.
// The backslash goes first, so the backslashes the later replacements insert stay as they are, and
// an already escaped node is escaped again ("a\20b" becomes "a\5c20b"). An empty node stays empty.
std::string EscapeJidNode(const std::string& node);

}  // namespace pellam::rendezvous
