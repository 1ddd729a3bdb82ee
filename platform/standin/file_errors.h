// The platform's file error codes (NSCocoaErrorDomain) for an errno, as the
// stand-in's file manager reports them.
#pragma once

namespace standin {

// A failure to read or reach an item.
long readErrorCode(int err);
// A failure to create, change, move or remove one.
long writeErrorCode(int err);

}  // namespace standin
