/*
 * Defines the base destructor and decodes attribute 10: priority from byte 0, acknowledgement flag
 * from bytes 4–7, zeros for null.
 */
#include "communication/MessageFormats/MessageFormat.h"

#include <cstring>

MessageFormat::~MessageFormat() = default;

SendProperties ReadSendProperties(const void* attr10) {
    SendProperties props{0, 0};
    if (!attr10) return props;
    const auto* bytes = static_cast<const uint8_t*>(attr10);
    props.priority = bytes[0];
    int32_t ack;
    std::memcpy(&ack, bytes + 4, sizeof ack);
    props.needsAck = ack;
    return props;
}
