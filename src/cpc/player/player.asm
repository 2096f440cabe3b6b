; Trameline player for the Amstrad CPC 6128, assembled with pasmo into a 616-byte block.
;
; The program image loads it at 0xA400 behind the glyph table (0x9C00) and runs it. It
; loads the five bank files NAME.BK0 to NAME.BK4 into main memory and the extra blocks
; 4 to 7, takes the machine over (ROMs off, its own interrupt handler and stack) and
; plays the packed frame records of the banks in a loop, one record per 12 interrupts
; (40 ms) at most.
;
; Memory while playing:
;   0x0040-0xA421   bank 0 (the code that runs after bank 0 is read lies above 0xA421)
;   0x4000-0x7FFF   the bank being played (RAM configuration 0xC0, 0xC4..0xC7)
;   0xA400-0xA667   this block; 0xA668-0xA678 the InkArea behind it
;   0xA679-0xA6FF   stack
;   0xA800-0xAFFF   glyph table stored by scan line: page 0xA8 + r holds scan line
;                   r xor (r >> 1) of every glyph (a Gray code order), so that drawing a
;                   cell steps the glyph pointer with INC H and the screen pointer by
;                   one bit of its high byte per scan line
;   0xB000-0xB800   the unpacked record: kind byte, then its payload
;   0xB802-0xBFD1   cell copy: the value of each of the 2000 cells on the screen
;   0xBFD2          stop byte of the full-screen loop
;   0xC000-0xFFFF   screen, the firmware's layout: cell i, scan line k at 0xC000+i+0x800k

KL_INIT_BACK    equ 0xBCCE
CAS_IN_OPEN     equ 0xBC77
CAS_IN_DIRECT   equ 0xBC83
CAS_IN_CLOSE    equ 0xBC7A

DRIVE_BYTE      equ 0xA700          ; current drive, first byte of the disc ROM's workspace
IMAGE_GLYPHS    equ 0x9C00          ; glyph table as the program image brings it
GLYPHS          equ 0xA800          ; glyph table while playing (by scan line)
RECORD          equ 0xB000          ; unpacked record
PAYLOAD         equ RECORD + 1
CELLS           equ 0xB802          ; cell copy
SCREEN          equ 0xC000
COPY_OFFSET     equ SCREEN - CELLS  ; cell copy byte = screen address - COPY_OFFSET
STACK_TOP       equ 0xA700
INK_AREA        equ 0xA668          ; 16 pen inks, then the border's
CELL_COUNT      equ 2000
SCREEN_END      equ SCREEN + CELL_COUNT
GATE_ARRAY      equ 0x7F

; Draws cell value L at the cell whose first scan line is at DE. Leaves DE as it was;
; H ends at 0xAF, A holds the last glyph byte.
                macro DRAW_CELL
                ld h,GLYPHS / 256
                ld a,(hl)           ; scan line 0
                ld (de),a
                inc h
                set 3,d
                ld a,(hl)           ; 1
                ld (de),a
                inc h
                set 4,d
                ld a,(hl)           ; 3
                ld (de),a
                inc h
                res 3,d
                ld a,(hl)           ; 2
                ld (de),a
                inc h
                set 5,d
                ld a,(hl)           ; 6
                ld (de),a
                inc h
                set 3,d
                ld a,(hl)           ; 7
                ld (de),a
                inc h
                res 4,d
                ld a,(hl)           ; 5
                ld (de),a
                inc h
                res 3,d
                ld a,(hl)           ; 4
                ld (de),a
                res 5,d             ; back to scan line 0
                endm

; HL := the cell copy's byte of the cell at screen address DE (A is lost).
                macro COPY_AT
                ld a,e
                sub COPY_OFFSET % 256
                ld l,a
                ld a,d
                sbc a,COPY_OFFSET / 256
                ld h,a
                endm

                org 0xA400

; ---- start: runs once, before bank 0 may cover these bytes (up to 0xA421) ----
start:          ld a,(DRIVE_BYTE)   ; KL INIT BACK resets the drive: keep the current one
                push af
                ld c,7              ; the disc ROM, with memory 0x0040..0xABFF
                ld de,0x0040
                ld hl,0xABFF
                call KL_INIT_BACK
                pop af
                ld (DRIVE_BYTE),a
                ld hl,IMAGE_GLYPHS  ; park the glyph table in the first 2 KB of the screen
                ld de,SCREEN
                ld bc,0x0800
                ldir
                ld hl,BankTable
                if $ < 0xA422       ; the loop runs again after bank 0 is read: keep it above
                defs 0xA422 - $, 0  ; (NOPs)
                endif

; ---- loading: HL = BankTable entry ----
load:           call mapBank
                jr z,loaded
                push hl
                push de
                ld b,12
                ld hl,BankFileName
                call CAS_IN_OPEN    ; DE: the load address serves as the 2 KB buffer
missing:        jr nc,missing       ; not on the disc (the disc system said so): stop here
                pop hl
                call CAS_IN_DIRECT  ; the whole file at the load address
                call CAS_IN_CLOSE
                ld hl,BankFileName + 11
                inc (hl)            ; next bank's digit
                pop hl
                jr load

; HL = BankTable entry: maps its RAM configuration; DE := its load address, HL := the
; next entry. Z at the end of the table.
mapBank:        ld a,(hl)
                or a
                ret z
                ld b,GATE_ARRAY
                out (c),a
                inc hl
                ld e,(hl)
                inc hl
                ld d,(hl)
                inc hl
                ret

; ---- take the machine over ----
loaded:         di
                ld sp,STACK_TOP     ; the firmware's stack lies in the cell copy
                ld de,GLYPHS        ; glyph table from the screen, stored by scan line
glyphRow:       ld a,d
                and 7
                ld l,a
                srl a
                xor l
                ld l,a              ; scan line r xor (r >> 1) of glyph 0
                ld h,SCREEN / 256
                ld bc,8
glyphByte:      ld a,(hl)
                ld (de),a
                add hl,bc
                inc e
                jr nz,glyphByte
                inc d
                bit 4,d             ; up to page 0xAF
                jr z,glyphRow
                ld hl,interrupt
                ld (0x0039),hl      ; the jump at 0x0038 now comes here
                ld bc,GATE_ARRAY * 256 + 16
                ld a,(ModeByte)     ; mode and ROMs off before interrupts come back
                out (c),a
                ld hl,INK_AREA + 16
ink:            out (c),c           ; pen c (16: border)
                ld a,(hl)
                out (c),a
                dec hl
                dec c
                jp p,ink
                ei

; ---- play: every pass starts from glyph 0 in every cell ----
pass:           ld hl,PAYLOAD       ; 2001 zero cells (cell 2000 feeds the stop byte)...
                ld de,PAYLOAD + 1
                ld bc,CELL_COUNT
                ld (hl),0
                ldir
                ld hl,CELLS         ; ...drawn over a copy that differs everywhere
                ld de,CELLS + 1
                ld bc,CELL_COUNT - 1
                ld (hl),1
                ldir
                call applyO
passReady:      ld hl,BankTable     ; glyph 0 everywhere: bank 0's first record next
bank:           call mapBank
                jr z,pass
                push hl             ; next entry
                ex de,hl            ; HL = P, the first record
                ld a,(hl)
                inc hl
                or (hl)
                dec hl
                jr nz,record
                pop hl              ; nothing but the end mark: the banks behind are empty
                jr pass
recordDone:     pop hl              ; next record
record:         ld a,(counter)      ; the previous record's (or bank end's) 40 ms
                cp 12
                jr c,record
recordStart:    xor a
                ld (counter),a
                ld a,(hl)
                inc hl
                or (hl)             ; two zero bytes: the end mark
                dec hl
                jr z,bankEnd
                ld de,RECORD
                call unpack
recordUnpacked: push hl             ; next record
                ld hl,recordDone
                push hl
                ld a,(RECORD)
                cp 'O'
                jr z,applyO
                cp 'D'
                jr z,applyD
                cp 'N'
                jr z,applyN
                or a
                ret nz              ; 'I' and unknown kinds: nothing changes
                pop hl              ; kind 0: the bank ends here
                pop hl
bankEnd:        pop hl              ; next entry
                jr bank

; ---- 'O': cells 0..1999 at PAYLOAD; draws the cells that differ from the copy ----
applyO:         ld a,(PAYLOAD + CELL_COUNT)
                cpl
                ld (CELLS + CELL_COUNT),a ; stop byte: cell 2000 always differs
                ld bc,PAYLOAD
                ld hl,CELLS
                ld de,SCREEN
oCell:          ld a,(bc)
                cp (hl)
                jr nz,oChanged
oNext:          inc hl
                inc bc
                inc e
                jr nz,oCell
                inc d
                jr oCell
oChanged:       ld (hl),a
                push hl
                ld l,a
                ld a,e
                cp SCREEN_END % 256
                jr z,oMaybeEnd
oDraw:          call drawCell
                pop hl
                jr oNext
oMaybeEnd:      ld a,d
                cp SCREEN_END / 256
                jr nz,oDraw
                pop hl
                ret

; IX := the loop count HL as 256 * (IXH - 1) + IXL, for DEC IXL / DEC IXH loops.
loopCount:      ld a,l
                or a
                jr z,loopCountSet
                inc h
loopCountSet:   ld ixl,a
                ld a,h
                ld ixh,a
                ret

; ---- 'D': run list length at PAYLOAD, pairs (skip, cell value) from PAYLOAD + 2 ----
applyD:         ld hl,(PAYLOAD)
                srl h
                rr l
                call loopCount
                ld bc,PAYLOAD + 2
                ld de,SCREEN
dPair:          ld a,(bc)           ; skip
                inc bc
                add a,e
                ld e,a
                jr nc,dCopy
                inc d
dCopy:          COPY_AT
                ld a,(bc)           ; cell value
                inc bc
                ld (hl),a
                ld l,a
                call drawCell
                inc de
                dec ixl
                jr nz,dPair
                dec ixh
                jr nz,dPair
                ret

; ---- 'N': first cell at PAYLOAD, window length at PAYLOAD + 2, XOR bytes behind ----
applyN:         ld hl,(PAYLOAD)
                ld de,SCREEN
                add hl,de
                ex de,hl
                ld hl,(PAYLOAD + 2)
                call loopCount
                ld bc,PAYLOAD + 4
nCell:          ld a,(bc)
                or a
                jr z,nNext          ; unchanged cell
                push af
                COPY_AT
                pop af
                xor (hl)
                ld (hl),a
                ld l,a
                call drawCell
nNext:          inc bc
                inc de
                dec ixl
                jr nz,nCell
                dec ixh
                jr nz,nCell
                ret

drawCell:       DRAW_CELL
                ret

; ---- unpacker: HL = packed record, DE = destination; returns HL behind the end token.
; A holds the group's flag bits not yet used, above a 1 that marks where they end.
uEight:         ldi                 ; flag byte 0: eight literals
                ldi
                ldi
                ldi
                ldi
                ldi
                ldi
                ldi
unpack:                             ; the first token reads a flag byte
uFlags:         ld a,(hl)
                inc hl
                or a
                jr z,uEight
                scf
                rra
                jr c,uMatch
uLiteral:       ldi
uToken:         srl a
                jr c,uMatchOrFlags
                ldi
                srl a
                jr nc,uLiteral
uMatchOrFlags:  jr z,uFlags
uMatch:         ex af,af'
                ld a,(hl)
                inc hl
                ld b,0
                cp 0x40
                jr c,uBelow40
                cp 0x80
                jr nc,u80
                and 0x3F            ; 0x40..0x7F: 2 bytes, distance (t & 63) + 1
                cpl
                push hl
                ld l,a
                ld h,0xFF           ; HL = -distance
                add hl,de
                ldi
                ldi
                pop hl
                ex af,af'
                jr uToken
u80:            ld c,a              ; 0x80..0xFF: ((t >> 4) & 7) + 3 bytes,
                and 0x0F            ; distance (t & 15) * 256 + x + 1
                ld b,a
                ld a,c
                rrca
                rrca
                rrca
                rrca
                and 7
                add a,2
                jr uX
uBelow40:       cp 0x20
                jr c,uBelow20
                and 0x1F            ; 0x20..0x3F: (t & 31) + 2 bytes, distance x + 1
                inc a
uX:             ld c,(hl)
                inc hl
                jr uCopy
uBelow20:       cp 0x10
                jr c,uBelow10
                and 0x0F            ; 0x10..0x1F: y + 1 bytes, distance (t & 15) * 256 + x + 1
                ld b,a
                ld c,(hl)
                inc hl
                ld a,(hl)
                inc hl
                jr uCopy
uBelow10:       cp 0x0F
                jr nz,uRepeat
                ld a,(hl)           ; 0x0F: x + 1 bytes at distance x + 1
                inc hl
                jr uSame
uRepeat:        sub 1               ; 0x02..0x0E: t bytes at distance t; 0x01: 256
                ret c               ; 0x00: the end token
                jr nz,uSame
                dec a
uSame:          ld c,a
; BC = distance - 1, A = length - 1; LDIR copies forward byte by byte, so an overlapping
; copy repeats the bytes it has just written.
uCopy:          push hl
                ld h,d
                ld l,e
                scf
                sbc hl,bc
                ld c,a
                ld b,0
                ldir                ; length - 1 bytes...
                ldi                 ; ...and the last
                pop hl
                ex af,af'
                jr uToken

; ---- interrupt: counts; keeps every register and flag ----
interrupt:      push hl
                ld hl,(counter)
                inc hl
                ld (counter),hl
                pop hl
                ei
                ret

counter:        defw 0              ; low byte: interrupts since the record began

CodeEnd:
                if $ > 0xA64B
                .error "the player's code passes its data fields at 0xA64B"
                endif
                defs 0xA64B - $, 0

; ---- data fields at fixed offsets (the program image writes the name and the mode) ----
BankFileName:   defb "XXXXXXXX.BK0"     ; offset 587; its digit at 598
BankTable:      defb 0xC0               ; offset 599: RAM configuration, load address
                defw 0x0040
                defb 0xC4
                defw 0x4000
                defb 0xC5
                defw 0x4000
                defb 0xC6
                defw 0x4000
                defb 0xC7
                defw 0x4000
                defb 0                  ; offset 614: end of the table
ModeByte:       defb 0                  ; offset 615
PlayerEnd:

                if BankFileName - start != 587 || BankTable - start != 599
                .error "the player's data fields moved"
                endif
                if ModeByte - start != 615 || PlayerEnd - start != 616
                .error "the player block is not 616 bytes"
                endif
