// Keyboard and mouse input PDUs (slow path, one event per PDU).
#include "rdp/RDPCore.h"
#include "rdp/RDPShare.h"

namespace {

// Event types handed to rdpc_send_input_event; each sender below picks one and passes zero for the
// fields its type does not use.
enum : uint16_t {
    INPUT_EVENT_SCANCODE = 0x0004,
    INPUT_EVENT_UNICODE = 0x0005,
    INPUT_EVENT_MOUSE = 0x8001,
};

// Pointer flags of a mouse event; a button goes with PTRFLAGS_DOWN when pressed and without it
// when released.
enum : uint16_t {
    PTRFLAGS_WHEEL_UP = 0x0210,    // wheel, rotation +16
    PTRFLAGS_WHEEL_DOWN = 0x03F0,  // wheel, negative rotation
    PTRFLAGS_MOVE = 0x0800,
    PTRFLAGS_DOWN = 0x8000,
    PTRFLAGS_BUTTON1 = 0x1000,
    PTRFLAGS_BUTTON2 = 0x2000,  // right button
};

// A bit of the pointer's button mask and the mouse flags it stands for.
struct MaskBit {
    uint8_t bit;
    uint16_t flags;
};

}  // namespace

int rdpc_send_key(_rdpc* ctx, uint16_t keyboard_flags, uint16_t key_code) {
    return rdpc_send_input_event(ctx, INPUT_EVENT_SCANCODE, keyboard_flags, key_code, 0);
}

int rdpc_send_key_unicode(_rdpc* ctx, uint16_t unicode_code) {
    return rdpc_send_input_event(ctx, INPUT_EVENT_UNICODE, 0, unicode_code, 0);
}

int rdpc_send_pointer(_rdpc* ctx, uint16_t pointer_flags, uint16_t x, uint16_t y) {
    return rdpc_send_input_event(ctx, INPUT_EVENT_MOUSE, pointer_flags, x, y);
}

int rdpc_send_pointer_buttons(_rdpc* ctx, uint8_t old_mask, uint8_t new_mask, uint16_t x,
                              uint16_t y) {
    // Only bits 0 and 2 map to buttons, so a change of bit 1 sends nothing. Example: old 0x00, new
    // 0x05 sends 0x9000 then 0xA000; old 0x01, new 0x00 sends 0x1000.
    const MaskBit kButtons[] = {{0x01, PTRFLAGS_BUTTON1}, {0x04, PTRFLAGS_BUTTON2}};
    uint8_t changed = old_mask ^ new_mask;
    bool sent = false;
    for (const auto& b : kButtons) {
        if (!(changed & b.bit))
            continue;
        uint16_t flags = (new_mask & b.bit) ? (b.flags | PTRFLAGS_DOWN) : b.flags;
        int r = rdpc_send_pointer(ctx, flags, x, y);
        if (r < 0)
            return r;
        sent = true;
    }
    // A wheel bit is sent whenever it is set in new_mask, changed or not, so each call with the
    // bit set sends one step.
    const MaskBit kWheel[] = {{0x08, PTRFLAGS_WHEEL_UP}, {0x10, PTRFLAGS_WHEEL_DOWN}};
    for (const auto& w : kWheel) {
        if (!(new_mask & w.bit))
            continue;
        int r = rdpc_send_pointer(ctx, w.flags, x, y);
        if (r < 0)
            return r;
        sent = true;
    }
    // The move goes only when no button or wheel PDU went out, since those already carry x and y.
    if (!sent)
        return rdpc_send_pointer(ctx, PTRFLAGS_MOVE, x, y);
    return 1;
}
