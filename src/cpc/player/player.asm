; Trameline player for the Amstrad CPC 6128, assembled with pasmo into a 616-byte block.
;
; The program image loads it at 0xA400 behind the glyph table (0x9C00) and runs it. It
; loads the five bank files NAME.BK0 to NAME.BK4 into main memory and the extra blocks
; 4 to 7, takes the machine over (ROMs off, its own interrupt handler and stack) and
; plays the packed frame records of the banks in a loop, one record per 12 interrupts
; (40 ms) at most.
;
; Once the banks are loaded it writes its cell drawing and its 'D' loop into the disc
; system's old workspace, unrolled for the glyph table it was given: a scan line that
; equals the one drawn before it in every glyph is stored again without being read
; again (mode 0 reads 2 lines per cell, modes 1 and 2 read 4, text mode 8). An 'O'
; record is unpacked straight onto the cell copy and drawn from it.
;
; Memory while playing:
;   0x0040-0xA421   bank 0 (the code that runs after bank 0 is read lies above 0xA421)
;   0x4000-0x7FFF   the bank being played (RAM configuration 0xC0, 0xC4..0xC7)
;   0xA400-0xA667   this block; 0xA668-0xA678 the InkArea behind it
;   0xA679-0xA6FF   stack
;   0xA780-0xA7DF   generated code: the 'D' loop at 0xA780, the cell drawing at 0xA7B8
;   0xA800-0xAFFF   glyph table by scan line: page 0xA8 + j holds, for every glyph, the
;                   j-th scan line that the drawing reads (lines in the order 0 1 3 2 6
;                   7 5 4, so that the screen pointer steps by one bit of its high byte)
;   0xB000-0xB7FE   the unpacked record ('D', 'N', 'I' and other kinds)
;   0xB7FF-0xBFFF   an unpacked 'O' record: its kind byte, then its 2000 cells land on
;                   the cell copy and its 48 zero bytes behind it
;   0xB800-0xBFCF   cell copy: the value of cell i at 0xB800 + i, 0x800 below its first
;                   scan line (same low byte)
;   0xC000-0xFFFF   screen, the firmware's layout: cell i, scan line k at 0xC000+i+0x800k
;
; IY counts the interrupts while playing.

KL_INIT_BACK    equ 0xBCCE
CAS_IN_OPEN     equ 0xBC77
CAS_IN_DIRECT   equ 0xBC83
CAS_IN_CLOSE    equ 0xBC7A

DRIVE_BYTE      equ 0xA700          ; current drive, first byte of the disc ROM's workspace
IMAGE_GLYPHS    equ 0x9C00          ; glyph table as the program image brings it
GLYPHS          equ 0xA800          ; glyph table while playing (by scan line)
RECORD          equ 0xB000          ; unpacked record
PAYLOAD         equ RECORD + 1
CELLS           equ 0xB800          ; cell copy
O_RECORD        equ CELLS - 1       ; where an 'O' record is unpacked
SCREEN          equ 0xC000
STACK_TOP       equ 0xA700
INK_AREA        equ 0xA668          ; 16 pen inks, then the border's
CELL_COUNT      equ 2000
SCREEN_END      equ SCREEN + CELL_COUNT
GATE_ARRAY      equ 0x7F

D_LOOP          equ 0xA780          ; generated: 'D', one pair per turn (at most 55 bytes)
D_BACK          equ D_LOOP + 8      ; behind its JP C
DRAW_CELL       equ 0xA7B8          ; generated: draws cell C from page B at DE (at most 40)

; Opcodes the generator writes.
OP_LD_A_BC      equ 0x0A            ; ld a,(bc)
OP_LD_DE_A      equ 0x12            ; ld (de),a
OP_INC_B        equ 0x04
OP_CB           equ 0xCB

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
; The glyph table goes from the screen to 0xA800 by scan line, in drawing order; a line
; equal in every glyph to the line drawn before it gets no page of its own (the page it
; was tried on goes to the next line). fetchBits gathers one bit per line: 1 = read anew.
loaded:         di
                ld sp,STACK_TOP     ; the firmware's stack lies in the cell copy
                ld de,GLYPHS - 256  ; D: the last page taken
                ld bc,8
                xor a               ; the line in drawing order (kept in A')
glyphLine:      ld l,a
                ex af,af'
                ld a,l
                srl a
                xor l
                ld l,a              ; scan line j xor (j >> 1) of glyph 0
                ld h,SCREEN / 256
                inc d
glyphByte:      ld a,(hl)
                ld (de),a
                add hl,bc
                inc e
                jr nz,glyphByte
                ld h,d
                dec h               ; the page before
                ld l,e
                bit 3,h             ; the first line is always read (page 0xA7)
                jr z,glyphNew
glyphCompare:   ld a,(de)
                cp (hl)
                jr nz,glyphNew
                inc l
                inc e
                jr nz,glyphCompare
                dec d               ; equal everywhere: the page stays free (carry clear)
                db 0x3E             ; (LD A,n over the SCF)
glyphNew:       scf
                ld e,0
                ld hl,fetchBits
                rr (hl)
                ex af,af'
                inc a
                cp 8
                jr nz,glyphLine

; The 'D' loop and the cell drawing, generated around templates.
                ld hl,dHead
                ld de,D_LOOP
                ld c,dTail - dHead  ; (B = 0)
                ldir
                call emitCell
                ld c,cellTail - dTail
                ldir
                ld de,DRAW_CELL
                call emitCell
                ldi                 ; RET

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
pass:           ld hl,CELLS
                ld de,CELLS + 1
                ld bc,CELL_COUNT - 1
                ld (hl),0
                ldir
                call drawCells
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
record:         ld a,iyl            ; the previous record's (or bank end's) 40 ms
                cp 12
                jr c,record
recordStart:    ld iyl,0
                ld a,(hl)
                inc hl
                or (hl)             ; two zero bytes: the end mark
                jr z,bankEnd
                ld a,(hl)           ; the kind letter: a record starts with a literal
                dec hl
                ld ixl,a
                ld de,RECORD
                cp 'O'
                jr nz,recordTo
                ld de,O_RECORD      ; its cells go straight onto the cell copy
recordTo:       call unpack         ; DE: behind the unpacked record
recordUnpacked: push hl             ; next record
                ld hl,recordDone
                push hl             ; (SP = STACK_TOP - 6 while a record is applied)
                ld a,ixl
                cp 'O'
                jr z,drawCells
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

; ---- 'O' (and a pass start): draws the 2000 cells of the cell copy ----
drawCells:      ld h,CELLS / 256
                ld de,SCREEN
oCell:          ld l,e              ; the copy shares the screen's low byte
                ld c,(hl)
                ld b,GLYPHS / 256
                call DRAW_CELL
                inc e
                jr nz,oCell
                inc h
                inc d
                ld a,d
                cp SCREEN_END / 256
                jr nz,oCell
oLast:          ld l,e              ; the last page ends at cell 2000
                ld c,(hl)
                ld b,GLYPHS / 256
                call DRAW_CELL
                inc e
                ld a,e
                cp SCREEN_END % 256
                jr nz,oLast
                ret

; ---- 'D': run list length at PAYLOAD, pairs (skip, cell value) from PAYLOAD + 2 ----
; The loop POPs the pairs; HL is the cell copy's pointer, D = H + 8 the screen's. A
; pair of skip 0xFF behind the list always carries, so the carry path finds the end.
applyD:         ex de,hl
                ld (hl),0xFF        ; behind the list
                inc hl
                inc hl
                ld (dEnd),hl        ; where the stack pointer stands behind that pair
                ld sp,PAYLOAD + 2
                ld hl,CELLS - 1     ; position -1: the first skip adds one more
                ld d,(SCREEN - 1) / 256
                jp D_LOOP
dCarry:         inc h
                inc d
                exx
                ld hl,(dEnd)
                or a
                sbc hl,sp
                exx
                jp nz,D_BACK
                ld sp,STACK_TOP - 6 ; the bank entry, the next record, recordDone
                ret

; ---- 'N': first cell at PAYLOAD, window length at PAYLOAD + 2, XOR bytes behind ----
applyN:         ld bc,(PAYLOAD + 2)
                ld hl,PAYLOAD + 4
                exx                 ; BC', HL': cells left, XOR bytes
                ld hl,(PAYLOAD)
                ld a,h
                add a,CELLS / 256
                ld h,a              ; HL: the cell copy
                add a,8
                ld d,a
                ld e,l              ; DE: the screen
nCell:          exx
                ld a,(hl)
                inc hl
                dec bc
                exx
                or a
                jr z,nNext          ; unchanged cell
                xor (hl)
                ld (hl),a
                ld c,a
                ld b,GLYPHS / 256
                call DRAW_CELL
nNext:          inc hl
                inc de
                exx
                ld a,b
                or c
                exx
                jr nz,nCell
                ret

; ---- generator: writes at DE the drawing of cell C from glyph page B at the screen
; address DE, lines 0 1 3 2 6 7 5 4 and back to line 0, reading the glyph lines that
; fetchBits marks. Keeps HL; leaves B = 0.
emitCell:       push hl
                ld bc,(fetchBits)   ; C: the bits, B: 8 lines
                ld hl,steps
                rrc c               ; line 0 is always read
                jr emitRead
emitLine:       rrc c
                jr nc,emitStore     ; the same glyph line again
                ld a,OP_INC_B       ; the next glyph page
                ld (de),a
                inc de
emitRead:       ld a,OP_LD_A_BC
                ld (de),a
                inc de
emitStore:      ld a,OP_LD_DE_A
                ld (de),a
                inc de
                ld a,OP_CB          ; the screen pointer to the next line
                ld (de),a
                inc de
                ld a,(hl)
                ld (de),a
                inc de
                inc hl
                djnz emitLine
                pop hl
                ret
steps:          defb 0xDA, 0xE2, 0x9A, 0xEA, 0xDA, 0xA2, 0x9A, 0xAA ; set 3 / set 4 / res 3 ...

; ---- templates of the generated code (copied, never run here) ----
dHead:          pop bc              ; C: skip, B: value
                ld a,l
                scf                 ; + the cell drawn last
                adc a,c
                ld l,a
                jp c,dCarry
                ld (hl),b           ; D_BACK
                ld e,l
                ld c,b
                ld b,GLYPHS / 256
dTail:          jp D_LOOP
cellTail:       ret

; ---- unpacker: HL = packed record, DE = destination; returns HL behind the end token.
; A holds the group's flag bits not yet used, above a 1 that marks where they end.
uEight:         ld bc,8             ; flag byte 0: eight literals
                ldir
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
                jr nc,uLiteral
                jr z,uFlags
uMatch:         ex af,af'
                ld a,(hl)
                inc hl
                ld b,0
                cp 0x40
                jr nc,uHigh
                cp 0x10
                jr c,uLow
                ld c,(hl)           ; 0x10..0x3F: x
                inc hl
                cp 0x20
                jr c,u10
                and 0x1F            ; 0x20..0x3F: (t & 31) + 2 bytes, distance x + 1
                inc a
                jr uCopy
u10:            and 0x0F            ; 0x10..0x1F: y + 1 bytes, distance (t & 15) * 256 + x + 1
                ld b,a
                ld a,(hl)
                inc hl
                jr uCopy
uHigh:          cp 0x80
                jr nc,u80
                and 0x3F            ; 0x40..0x7F: 2 bytes, distance (t & 63) + 1
                ld c,a
                ld a,1
                jr uCopy
u80:            ld c,a              ; 0x80..0xFF: ((t >> 4) & 7) + 3 bytes,
                and 0x0F            ; distance (t & 15) * 256 + x + 1
                ld b,a
                xor c
                rrca
                rrca
                rrca
                rrca                ; 8 + ((t >> 4) & 7)
                sub 6
                ld c,(hl)
                inc hl
                jr uCopy
uLow:           cp 0x0F
                jr z,u0F
                sub 1               ; 0x02..0x0E: t bytes at distance t; 0x01: 256
                ret c               ; 0x00: the end token
                jr nz,uSame
                dec a
uSame:          ld c,a
                jr uCopy
u0F:            ld a,(hl)           ; 0x0F: x + 1 bytes at distance x + 1
                inc hl
                jr uSame
; BC = distance - 1, A = length - 1; LDIR copies forward byte by byte, so an overlapping
; copy repeats the bytes it has just written.
uCopy:          push hl
                ld h,d
                ld l,e
                scf
                sbc hl,bc
                ld c,a
                ld b,0
                or a
                jr z,uLast
                ldir                ; length - 1 bytes...
uLast:          ldi                 ; ...and the last
                pop hl
                ex af,af'
                jr uToken

; ---- interrupt: counts in IY, which nothing else uses; keeps every register and flag.
interrupt:      inc iy
                ei
                ret

fetchBits:      defb 0              ; bit j: the j-th line drawn is read from a new page
                defb 8              ; (read with it: the lines of a cell)
dEnd:           defw 0              ; the end of a 'D' list and its closing pair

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
