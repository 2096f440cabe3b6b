; The head of bank 0 of a run with blended inks, assembled as it lies in the CPC's
; memory at 0x0040: a packed record of kind 'B', literals only, whose flag bytes (0:
; eight literals) run as NOPs, so that its literals are also code run where bank 0
; loaded them. It holds the two ink tables of the pens, each as 8 pens, a flag byte, 8
; pens, a flag byte and the border's code.
;
; The player's interrupt handler becomes blendInterrupt (the take-over's LD HL,interrupt)
; and its recordOther (the test for 'O' behind 'D' and 'N') JP blendKind.
;
; blendInterrupt: counts in IY as the player's own handler; when the vsync is on (the
; PPI's port B, bit 0: the gate array's request at the second line of the vsync, one
; interrupt in six) it sets the 17 inks from the other table, so that tables A and B
; alternate on every screen refresh and the eye sees their mean. It runs on its own
; stack: the 'D' loop reads its pairs with POP, so nothing may be pushed below SP there
; but the return address. In: nothing. Out: IY + 1. Clobbers: nothing, flags included.
;
; blendKind: In: A = the kind of the unpacked record (not 'D' nor 'N'), recordDone on the
; stack. Out: 'O' drawn (drawCells); 'B' (this head, at each pass's start) leaves its 40
; ms at once; other kinds change nothing. RET to recordDone. Clobbers: IYL, F (and what
; drawCells changes).
;
; The image writer puts the ink codes of both tables into the head.
;
; With SCENES 1 (a run with blended inks per scene) the head also holds blendSceneKind,
; which the player's recordOther jumps to instead, for the 'P' records of both tables.

                include "player_symbols.inc"

PPI_B           equ 0xF5            ; the 8255's port B: bit 0 the CRTC's vsync

                org 0x0040
BlendHead:      defb 0              ; flag: eight literals
                defb 'B'
blendPhase:     defb 0              ; 1 while table B shows
                defs 6, 0           ; the interrupt's own stack (6 bytes used)
blendStack:     defb 0
BlendTableA:    defs 8, 0x54        ; pens 0..7
                defb 0
                defs 8, 0x54        ; pens 8..15
                defb 0
                defb 0x54           ; the border
blendKind:      cp 'O'
                jp z,Player_drawCells
                cp 'B'
                defb 0
                ret nz              ; 'I' and unknown kinds: nothing changes
                ld iyl,12           ; no wait behind the head (IYL: undocumented, FD 2E n)
                ret
                nop
                nop
                nop
                defb 0
BlendTableB:    defs 8, 0x54        ; pens 0..7
                defb 0
                defs 8, 0x54        ; pens 8..15
                defb 0
                defb 0x54           ; the border
blendInterrupt: ld (biStack + 1),sp
                ld sp,blendStack
                defb 0
                push af
                push bc
                inc iy
                ld b,PPI_B
                in a,(c)
                defb 0
                rra
                jr nc,biDone        ; no vsync: the inks stay
                push hl
                ld hl,blendPhase
                nop
                defb 0
                ld a,(hl)
                xor 1
                ld (hl),a
                ld hl,BlendTableA
                nop
                defb 0
                jr z,biTable
                ld hl,BlendTableB
biTable:        ld bc,Player_GATE_ARRAY * 256
                defb 0
biInk:          out (c),c           ; pen c (16: the border)
                ld a,(hl)
                out (c),a
                inc hl
                inc c
                nop
                defb 0
                ld a,c
                and 7
                jr nz,biNext
                inc hl              ; over the flag byte behind every 8 pens
biNext:         ld a,c
                nop
                defb 0
                cp 17
                jr nz,biInk
                pop hl
biDone:         pop bc
                pop af
                nop
                defb 0
biStack:        ld sp,0
                ei
                ret
                nop
                nop
                nop
                if SCENES
; blendSceneKind (the jump of recordOther in a run with inks per scene): 'P' of 35 bytes,
; a scene's two tables (table A's 17 codes, then table B's), goes into the tables with
; interrupts off, so that the interrupt shows the new tables from the next vsync on and
; never one table half old, half new; the record takes no 40 ms of its own; every other
; kind goes on to blendKind. In: A = the kind, DE = behind the unpacked record, recordDone
; on the stack. Out: RET to recordDone. Clobbers: A, BC, DE, HL, IYL, F.
                defb 0
blendSceneKind: cp 'P'
                jp nz,blendKind
                ld a,e
                cp (Player_RECORD + 35) & 0xFF
                defb 0
                ret nz              ; a 'P' of another length: nothing changes
                di
                ld iyl,12           ; no wait behind the record
                ld hl,Player_RECORD + 1
                defb 0
                ld de,BlendTableA
                call bsTable
                ld e,BlendTableB & 0xFF
                defb 0
                call bsTable
                ei
                ret
; Copies 17 codes from HL into a table at DE: 8 pens, over a flag byte, 8 pens, over a
; flag byte, the border. In: HL, DE. Out: HL behind the codes. Clobbers: BC, DE, F.
bsTable:        ld bc,8
                defb 0
                ldir
                inc de
                ld c,8
                ldir
                inc de
                defb 0
                ldi
                ret
                nop
                nop
                nop
                nop
                nop
                endif
                defb 1              ; flag: the end token
                defb 0
BlendHeadEnd:

                if blendStack != 0x0049 || BlendTableA != 0x004A || blendKind != 0x005D
                .error "the blend head's flag bytes moved"
                endif
                if BlendTableB != 0x006E || blendInterrupt != 0x0081
                .error "the blend head's flag bytes moved"
                endif
                if SCENES
                if blendSceneKind != 0x00D1 || bsTable != 0x00F1 || BlendHeadEnd != 0x0108
                .error "the blend head's flag bytes moved"
                endif
                if (BlendTableA & 0xFF00) != (BlendTableB & 0xFF00)
                .error "the tables must share their high byte (LD E,BlendTableB)"
                endif
                else
                if BlendHeadEnd != 0x00D2
                .error "the blend head's flag bytes moved"
                endif
                endif
