; The sound routines of a run with sound, assembled with pasmo into the head of bank 0
; (loaded at 0x0040 with the bank; the records follow the head). The player assembled
; with SOUND 1 calls them through the entry table below; docs/formats.md ("Sound") gives
; the stream's bytes and the memory they use.
;
; The interrupt plays one coded frame of the sound buffer, a 256-byte ring at 0xA700
; (free once the banks are loaded), every sixth interrupt (20 ms). The record loop puts
; the frames of each 'S' record into the ring as it meets them; records are timed from
; the start of the pass (a record drawn late makes the next ones start at once until
; they are on time again), so that the pictures keep to the sound's clock. Each pass
; starts the sound again from the frames kept at the end of this head.
;
; UNPACK (the player's unpacker) and DRAWCELLS (its drawing of the cell copy) are given by
; the build (--equ), and INKS: 0 for the sound alone; 1 for a run with inks per scene, whose
; 'P' records set the inks; 2 for a run with blended inks, whose 'P' records of both
; tables go into the head's tables, and whose interrupt sets the other table at every
; vsync behind the sound's work. With INKS the player's recordOther jumps to soundKind.

RING            equ 0xA700          ; the sound buffer: one page, its index wraps
RECORD          equ 0xB000          ; where the player unpacks an 'S' record
PPI_A           equ 0xF4            ; the 8255's port A: the sound chip's data bus
PPI_C           equ 0xF6            ; port C: bits 7, 6 the chip's BDIR and BC1
PSG_SELECT      equ 0xC0
PSG_WRITE       equ 0x80
PPI_B           equ 0xF5            ; the 8255's port B: bit 0 the CRTC's vsync
GATE_ARRAY      equ 0x7F
FRAME_INTERRUPTS equ 6              ; 300 Hz / 50 Hz
RECORD_INTERRUPTS equ 12            ; 40 ms a record

                org 0x0040

; ---- entry table (fixed addresses, called by the player) ----
                jp soundInterrupt   ; 0x0040
                jp soundWait        ; 0x0043
                jp soundUnpack      ; 0x0046
                jp soundPass        ; 0x0049

; The player's bank table for playing: bank 0's records start behind this head. The
; converter writes bank 0's address (the head's length varies with its frames).
SoundBankTable: defb 0xC0
                defw 0              ; behind SoundFrames
                defb 0xC4
                defw 0x4000
                defb 0xC5
                defw 0x4000
                defb 0xC6
                defw 0x4000
                defb 0xC7
                defw 0x4000
                defb 0

readIndex:      defb 0              ; the next frame to play in the ring
writeIndex:     defb 0              ; behind the last frame put there
phase:          defb 1              ; interrupts until the next frame
                defs 14, 0          ; the interrupt's own stack (12 bytes used)
soundStack:

; ---- interrupt: IY + 1 as the player's own handler; every sixth, one frame.
; It runs on its own stack: the 'D' loop reads its pairs with POP, so nothing may be
; pushed below SP there but the return address. Another routine can follow it: soundChain
; (EI, RET, NOP) may become a JP to it, which then ends with EI and RET itself.
; In: nothing. Out: IY + 1. Clobbers: nothing, flags included.
soundInterrupt: ld (siStack + 1),sp
                ld sp,soundStack
                push af
                if INKS = 2
                push bc             ; the vsync as the request finds it, before the sound's
                ld b,PPI_B          ; work (up to 0.5 ms) can outlast it; blendTick reads it
                in a,(c)
                ld (vsyncSeen),a
                pop bc
                endif
                inc iy
                ld a,(phase)
                dec a
                jr nz,siDone
                push bc
                push de
                push hl
                call playFrame
                pop hl
                pop de
                pop bc
                ld a,FRAME_INTERRUPTS
siDone:         ld (phase),a
                pop af
siStack:        ld sp,0
                if INKS = 2
soundChain:     jp blendTick
                else
soundChain:     ei
                ret
                nop
                endif

; Writes the ring's next frame to the chip, if the ring holds one: a mask byte, then for
; bits 0..2 the tone periods A..C (registers 0..5, two bytes each), bit 3 the noise
; (register 6), bit 4 the mixer (7), bits 5..7 the volumes A..C (8..10).
; In: nothing. Out: readIndex behind the frame. Clobbers: A, BC, DE, HL, F.
playFrame:      ld hl,readIndex
                ld a,(writeIndex)
                cp (hl)
                ret z               ; nothing queued
                ld l,(hl)
                ld h,RING / 256
                ld d,(hl)           ; the mask
                inc l
                ld e,0              ; the register
pfTone:         rr d
                jr nc,pfToneKept
                call psgWrite       ; fine
                call psgWrite       ; coarse
                jr pfToneNext
pfToneKept:     inc e
                inc e
pfToneNext:     ld a,e
                cp 6
                jr nz,pfTone
pfOne:          rr d
                jr nc,pfOneKept
                call psgWrite
                jr pfOneNext
pfOneKept:      inc e
pfOneNext:      ld a,e
                cp 11
                jr nz,pfOne
                ld a,l
                ld (readIndex),a
                ret

; Writes the ring byte at HL into register E of the chip through the PPI: the number
; on port A latched with BDIR and BC1, then the value with BDIR, port C left inactive
; (and the cassette motor off).
; In: E = register, HL = the value in the ring. Out: E + 1, L + 1 (within the ring).
; Clobbers: A, B, F.
psgWrite:       ld b,PPI_A
                out (c),e
                ld b,PPI_C
                ld a,PSG_SELECT
                out (c),a
                xor a
                out (c),a
                ld b,PPI_A
                ld a,(hl)
                out (c),a
                ld b,PPI_C
                ld a,PSG_WRITE
                out (c),a
                xor a
                out (c),a
                inc l
                inc e
                ret

; ---- a record's wait: a picture record (any kind but 'S' and the end mark, which take no
; time of their own) starts once 12 interrupts a record have passed since the pass
; began; IY counts them down.
; In: HL = the record. Out: HL kept; IY - 12 for a picture record. Clobbers: A, BC, F.
soundWait:      inc hl
                ld a,(hl)
                dec hl
                or a
                ret z               ; the end mark
                cp 'S'
                ret z
                if INKS
                cp 'P'
                ret z               ; a scene's inks take no 40 ms of their own either
                endif
; IYH and IYL, the halves of IY, are read and set by instructions Zilog left
; undocumented (FD 7C, FD 7D, FD 2E n, FD 6F, FD 26 n): every Z80 runs them, the
; CPC's included (player.asm says the same of its own).
swWait:         ld a,iyh
                or a
                jr nz,swDue         ; 256 interrupts late or more
                ld a,iyl
                cp RECORD_INTERRUPTS
                jr c,swWait
swDue:          ld bc,-RECORD_INTERRUPTS
                add iy,bc           ; one instruction: the interrupt's count is not lost
                ret

; ---- the unpacker's entry: an 'S' record's frames go into the ring, waiting for room
; while the interrupt plays (the converter leaves room: it waits only for a late record);
; any other record is unpacked as the player does.
; In: A = the kind, HL = the packed record, DE = where it goes. Out: HL behind its end
; token. Clobbers: A, AF', BC, DE, F.
soundUnpack:    cp 'S'
                jp nz,UNPACK
                call UNPACK         ; at RECORD: DE behind it, a frame or more behind the kind
                push hl
                ld a,e
                sub (RECORD + 1) & 255
                ld c,a              ; the frames' bytes (1..192)
suRoom:         ld hl,writeIndex
                ld a,(readIndex)
                sub (hl)
                dec a               ; free bytes: read - write - 1
                cp c
                jr c,suRoom
                ld e,(hl)
                ld d,RING / 256
                ld hl,RECORD + 1
suCopy:         ld a,(hl)
                ld (de),a
                inc hl
                inc e               ; the ring wraps within its page
                dec c
                jr nz,suCopy
                ld a,e
                ld (writeIndex),a   ; whole frames only: the interrupt may play them now
                pop hl
                ret

; ---- a pass's start: the ring holds the pass's first frames from this head alone (what
; the pass before left unplayed goes), and the clock of the records starts again: the
; first record at the interrupt that plays the first frame, still every sixth.
; In: nothing. Out: HL = SoundBankTable. Clobbers: A, BC, DE, F.
soundPass:      di
                ld hl,SoundFrames
                ld c,(hl)           ; their bytes, 0..192
                ld b,0
                inc hl
                ld de,RING
                ld a,c
                or a
                jr z,spNone
                ldir
spNone:         ld a,e
                ld (writeIndex),a
                xor a
                ld (readIndex),a
                ld a,(phase)        ; the frames keep their beat: the first record starts
                neg                 ; when the pass's first frame plays
                add a,RECORD_INTERRUPTS
                ld iyl,a
                ld iyh,0
                ei
                ld hl,SoundBankTable
                ret

                if INKS = 2
; The two ink tables the interrupt alternates (pens 0..15, the border), as the
; converter writes them; blendPhase is 1 while table B shows.
InkTableA:      defs 17, 0x54
InkTableB:      defs 17, 0x54
blendPhase:     defb 0
vsyncSeen:      defb 0              ; the PPI's port B at the interrupt's start (bit 0: vsync)
blendCount:     defb 0              ; interrupts until the next vsync's, once one was seen
                endif
                if INKS
; ---- the kinds behind 'D' and 'N' (the player's recordOther jumps here) ----
; In: A = the kind, DE = behind the unpacked record at RECORD, recordDone on the stack.
; Out: 'O' drawn (DRAWCELLS); 'P' sets the scene's inks, which take no 40 ms of their
; own (soundWait): with INKS 1 the 17 inks at once, pen 16 first; with INKS 2 a 'P' of
; 35 bytes, both tables, into InkTableA and InkTableB with interrupts off, so that the
; interrupt never sets half a table; other kinds change nothing. RET to recordDone.
; Clobbers: A, BC, DE, HL, F (and what DRAWCELLS changes).
soundKind:      cp 'O'
                jp z,DRAWCELLS
                cp 'P'
                ret nz
                if INKS = 2
                ld a,e
                cp (RECORD + 35) & 0xFF
                ret nz              ; a 'P' of one table: nothing changes
                di
                ld hl,RECORD + 1
                ld de,InkTableA
                ld bc,34
                ldir
                ei
                ret
                else
                ld hl,RECORD + 17   ; the border's code first
                ld bc,GATE_ARRAY * 256 + 16
skInk:          out (c),c           ; pen c (16: the border)
                ld a,(hl)
                out (c),a
                dec hl
                dec c
                jp p,skInk
                ret
                endif
                endif
                if INKS = 2
; ---- blendTick: behind the sound's interrupt work (soundChain). At the interrupt of the
; vsync (the gate array's request at the second line of the vsync, one interrupt in six)
; it sets the 17 inks of the other table, still inside the vertical blanking. That
; interrupt is the one that saw the vsync at its start, or else the sixth since the last
; swap: soundPass's copy with interrupts off (up to 1 ms) can hold the request until
; the vsync has ended, and every request is still taken once. It runs on the sound
; handler's stack, which that handler has left. In: nothing. Out: nothing.
; Clobbers: nothing, flags included.
blendTick:      ld (btStack + 1),sp
                ld sp,soundStack
                push af
                push bc
                ld a,(vsyncSeen)
                rra
                jr c,btSwap         ; the vsync: the count starts again from it
                ld a,(blendCount)
                dec a               ; from 0 (before the first vsync) 255: no swap
                ld (blendCount),a
                jr nz,btDone        ; not the sixth interrupt: the inks stay
btSwap:         ld a,FRAME_INTERRUPTS
                ld (blendCount),a
                push hl
                ld hl,blendPhase
                ld a,(hl)
                xor 1
                ld (hl),a
                ld hl,InkTableA
                jr z,btTable
                ld hl,InkTableB
btTable:        ld bc,GATE_ARRAY * 256
btInk:          out (c),c           ; pen c (16: the border)
                ld a,(hl)
                out (c),a
                inc hl
                inc c
                ld a,c
                cp 17
                jr nz,btInk
                pop hl
btDone:         pop bc
                pop af
btStack:        ld sp,0
                ei
                ret
                endif

; The pass's first frames: their length, then the coded frames; the converter writes
; them here, and bank 0's records behind them.
SoundFrames:
