#pragma once
// How ssh is started for one connection. For now only the checks of a host and a user name that
// may be handed to ssh as one argument.

#include <string_view>

namespace zorvik::remotefs {

struct SSHInvocation {
    // Not empty, at most 253 bytes of valid UTF-8, no leading "-", and no white space, control
    // or format character, shell character ($ ( ) { } ` | & < > ' " ; \), comma, slash or "@".
    // A colon passes, so IPv6 addresses do.
    static bool isValidHost(std::string_view host);
    // Not empty, at most 256 bytes of valid UTF-8, no leading "-", and no white space, control
    // or format character, shell character, "@" or ":".
    static bool isValidUser(std::string_view user);
};

}  // namespace zorvik::remotefs
