; The palette record that heads bank 0 of a run with inks per scene ('P', docs/formats.md),
; assembled as it lies in the CPC's memory at 0x0040: a packed record of literals only,
; whose flag bytes (0: eight literals) run as NOPs, so that its literals behind the 17
; ink codes are also the player's code for 'P' records, run where bank 0 loaded them.
; The player's recordOther (the test for 'O' behind 'D' and 'N') becomes JP paletteKind.
;
; paletteKind: In: A = the kind of the unpacked record at RECORD (not 'D' nor 'N'),
; recordDone on the stack. Out: 'O' drawn (drawCells), 'P' sets the 17 inks from
; RECORD + 1 (pens 0 to 15, then the border) and leaves the record's 40 ms at once, so
; that the picture behind it comes straight after; other kinds change nothing. RET to
; recordDone. Clobbers: A, BC, HL, IYL, F (and what drawCells changes).
;
; The image writer puts the first scene's ink codes into the 17 bytes at PaletteInks.

                include "player_symbols.inc"

                org 0x0040
PaletteHead:    defb 0              ; flag: eight literals
                defb 'P'
PaletteInks:    defs 7, 0x54        ; pens 0..6
                defb 0
                defs 8, 0x54        ; pens 7..14
                defb 0
                defs 2, 0x54        ; pen 15, the border
paletteKind:    cp 'O'
                jp z,Player_drawCells
                nop
                defb 0
                cp 'P'
                ret nz              ; 'I' and unknown kinds: nothing changes
                ld hl,Player_RECORD + 17   ; the border's code first
                ld b,Player_GATE_ARRAY
                defb 0
                ld c,16
paletteInk:     out (c),c           ; pen c (16: the border)
                ld a,(hl)
                out (c),a
                dec hl
                defb 0
                dec c
                jp p,paletteInk
                ld iyl,12           ; no wait behind a palette (IYL: undocumented, FD 2E n)
                ret
                defb 1              ; flag: the end token
                defb 0
PaletteHeadEnd:

                if paletteKind != 0x0055 || PaletteHeadEnd != 0x0078
                .error "the palette head's flag bytes moved"
                endif
