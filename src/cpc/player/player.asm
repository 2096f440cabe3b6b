; Trameline player for the Amstrad CPC 6128, assembled with pasmo into a 616-byte block.
; Data bytes are written with defb (no db), words with defw, room with defs.
;
; The program image loads it at 0xA400 behind the glyph table (0x9C00) and runs it. It
; loads the five bank files NAME.BK0 to NAME.BK4 into main memory and the extra blocks
; 4 to 7, takes the machine over (ROMs off, its own interrupt handler and stack) and
; plays the packed frame records of the banks in a loop, one record per 12 interrupts
; (40 ms) at most.
;
; Once the banks are loaded it writes its drawing loops, unrolled for the glyph table it
; was given: a scan line that equals the one drawn before it in every glyph is stored
; again without being read again (mode 0 reads 2 lines per cell, modes 1 and 2 read 4,
; text mode 8). The 'O' loop, two cells a turn, draws the whole cell copy; the 'D' loop
; draws a cell per pair, and 'N' borrows its drawing. An 'O' record is unpacked straight
; onto the cell copy and drawn from it.
;
; Memory while playing:
;   0x0040-0xA421   bank 0 (the code that runs after bank 0 is read lies above 0xA421)
;   0x4000-0x7FFF   the bank being played (RAM configuration 0xC0, 0xC4..0xC7)
;   0xA400-0xA667   this block; 0xA668-0xA678 the InkArea behind it; the 'D' loop's
;                   drawing is written behind its head (dDraw), over the take-over code
;   0xA679-0xA687   stack
;   0xA688-0xA6EA   generated: the 'O' loop
;   0xA800-0xAFFF   glyph table by scan line: page 0xA8 + j holds, for every glyph, the
;                   j-th scan line that the drawing reads (lines in the order 0 1 3 2 6
;                   7 5 4, so that the screen pointer steps by one bit of its high byte)
;   0xB000-0xB7FE   the unpacked record ('D', 'N', 'I' and other kinds)
;   0xB7FF-0xBFFF   an unpacked 'O' record: its kind byte, then its 2000 cells and its 48
;                   zero bytes land on the cell copy
;   0xB800-0xBFFF   cell copy: the value of cell i at 0xB800 + i, 0x800 below its first
;                   scan line (same low byte); 48 zeros behind the cells, drawn as glyph
;                   0 onto the screen bytes that are not shown
;   0xC000-0xFFFF   screen, the firmware's layout: cell i, scan line k at 0xC000+i+0x800k
;
; IY counts the interrupts while playing.
;
; The block's fields, the memory map and what the player does step by step are written
; down in docs/formats.md ("Program image and player", "The player on the CPC").
;
; Names: constants (EQU) in capitals; the data fields and the marks that the program
; image and the build read (BankFileName, BankTable, ModeByte, CodeEnd, PlayerEnd) in
; capitalised words, as the C++ side names them (PlayerLabel::...); every code label in
; lower camel case, with the prefix of its routine (d..., glyph..., emit..., u...).
; Each routine says what it takes (in), what it leaves (out) and the registers it
; changes besides (clobbers).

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
STACK_TOP       equ 0xA688
INK_AREA        equ 0xA668          ; 16 pen inks, then the border's
CELL_COUNT      equ 2000
SCREEN_END      equ SCREEN + CELL_COUNT
GATE_ARRAY      equ 0x7F

O_LOOP          equ 0xA688          ; generated: 'O', two cells a turn (at most 99 bytes)

; With SOUND 1 (a run with sound) four instructions call the sound routines at the head
; of bank 0 instead (sound.asm, its entry table at 0x0040); every other byte is the same.
SOUND_INTERRUPT equ 0x0040          ; the interrupt handler: counts in IY, plays the sound
SOUND_WAIT      equ 0x0043          ; a record's wait for its 40 ms
SOUND_UNPACK    equ 0x0046          ; the unpacker, or an 'S' record into the sound buffer
SOUND_PASS      equ 0x0049          ; a pass's start: the sound from its start
CELL_BLOCK      equ 2048            ; the cells and the 48 bytes behind them

; Opcodes the generator writes.
OP_LD_A_BC      equ 0x0A            ; LD A,(BC): a glyph line
OP_LD_DE_A      equ 0x12            ; LD (DE),A: onto the screen
OP_INC_B        equ 0x04            ; INC B: the next glyph page
OP_CB           equ 0xCB            ; the prefix of SET n,D and RES n,D (steps below)
; Marks of the generation script (genScript): the generator copies every other byte of
; the script as it is, so no instruction there may hold a byte 0 to 2 (player_block.cmake
; walks the script as the generator does and fails the build otherwise).
GEN_CELL        equ 0
GEN_O           equ 1
GEN_END         equ 2

                org 0xA400

; ---- start: runs once, before bank 0 may cover these bytes (up to 0xA421) ----
; In: the firmware as the program image starts it. Out: HL = BankTable, the disc ROM
; set up again for 0x0040..0xABFF, the glyph table parked at 0xC000.
; Clobbers: AF, BC, DE and what KL INIT BACK changes.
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

; ---- loading ----
; In: HL = a BankTable entry. Out: every bank loaded, then on at loaded; a file that is
; not on the disc stops at missing for good. Clobbers: everything (firmware calls),
; the digit of BankFileName.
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

; Maps a bank's RAM configuration.
; In: HL = a BankTable entry. Out: Z (A = 0) at the end of the table; otherwise NZ, the
; RAM configuration selected, DE = the load address, HL = the next entry.
; Clobbers: A, B (the gate array's 0x7F), F.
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

; The carry path of the 'D' loop: its position passing a page, or the end of the list.
; In: as in dLoop, with the carry of the position's low byte. Out: H and D on the next
; page and on at dBack; at the list's end SP = STACK_TOP - 6 and a return to
; recordDone. Clobbers: HL', F. dEnd is the operand of its LD HL, set by applyD.
dCarry:         inc h
                inc d
                exx
dEnd:           ld hl,0             ; the end of the list and its closing pair
                or a
                sbc hl,sp
                exx
                jr nz,dBack
                ld sp,STACK_TOP - 6 ; the bank entry, the next record, the return
                ret

; ---- 'D': run list length at PAYLOAD, pairs (skip, cell value) from PAYLOAD + 2. A
; pair of skip 0xFF behind the list always carries, so the carry path finds the end.
; In: DE = behind the unpacked record, recordDone on the stack. Out: every pair stored
; and drawn, RET to recordDone. Clobbers: A, BC, DE, HL, IX, HL', F, dEnd.
applyD:         ex de,hl
                ld (hl),0xFF        ; behind the list
                inc hl
                inc hl
                ld (dEnd + 1),hl    ; where the stack pointer stands behind that pair
                ld sp,PAYLOAD + 2
                ld hl,CELLS - 1     ; position -1: the first skip adds one more
                ld d,(SCREEN - 1) / 256
                ld ix,dLoop         ; the drawing comes back here; the loop follows

; The 'D' loop, one pair a turn. This head stays where it is; the drawing of the cell
; is generated behind it, over the take-over code that has run by then.
; In: HL = the cell copy's pointer at the cell drawn last, D = the screen's high byte
; of that cell's line 0 (E follows L), SP = the next pair, IX = dLoop. Out: at the
; list's end, through dCarry. Clobbers: A, BC, E, HL, D (moved with HL), HL', F.
; dBack ('N' comes here too): In: HL = the cell in the copy, B = its new value, D as
; above. Out: the cell stored and drawn, then JP (IX). Clobbers: A, BC, E, F.
dLoop:          pop bc              ; C: skip, B: value
                ld a,l
                scf                 ; + the cell drawn last
                adc a,c
                ld l,a
                jr c,dCarry
dBack:          ld (hl),b           ; cell B into the copy, then drawn ('N' comes here too)
                ld e,l
                ld c,b
                ld b,GLYPHS / 256
dDraw:                              ; generated: at most 41 bytes, ending in JP (IX)

; ---- take the machine over (these bytes become the 'D' loop's drawing) ----
; In: the five banks loaded, the glyph table at 0xC000. Out: interrupts off, the stack
; at STACK_TOP, the glyph table by scan line at GLYPHS and fetchBits set, the interrupt
; handler, the inks and ModeByte in place; then on at the generation of the drawing
; loops, which goes on into pass. Clobbers: everything, AF' included.
loaded:         di
                ld sp,STACK_TOP     ; the firmware's stack lies in the cell copy
; The glyph table goes from the screen to 0xA800 by scan line, in drawing order; a line
; equal in every glyph to the line drawn before it gets no page of its own (the page it
; was tried on goes to the next line). fetchBits gathers one bit per line: 1 = read anew.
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
                defb 0x3E           ; LD A,0x37: the SCF below is its operand (carry stays clear)
glyphNew:       scf
                ld e,0
                ld hl,fetchBits
                rr (hl)
                ex af,af'
                inc a
                cp 8
                jr nz,glyphLine

                if SOUND
                ld hl,SOUND_INTERRUPT
                else
                ld hl,interrupt
                endif
                ld (0x0039),hl      ; the jump at 0x0038 now comes here
                ld bc,GATE_ARRAY * 256 + 16
                ld hl,INK_AREA + 16
ink:            out (c),c           ; pen c (16: border)
                ld a,(hl)
                out (c),a
                dec hl
                dec c
                jp p,ink
                ld a,(hl)           ; the ModeByte, right below the inks: mode and ROMs
                out (c),a           ; off before interrupts come back

; The drawing loops, written from the script below: its bytes are copied as they are,
; but for the marks GEN_CELL (the drawing of one cell), GEN_O (go on at O_LOOP) and
; GEN_END. HL: where to write (first behind the 'D' loop's head), DE: the script.
                ld de,genScript
                ld hl,dDraw
                jr gen

; Writes at HL the drawing of one cell, for the glyph lines that fetchBits marks.
; In: HL = where to write, DE = the script (kept). Out: HL behind what it wrote; on at
; gen. Clobbers: A, C, F.
; The drawing it writes: In: C = the cell's value, B = the first glyph page, DE = the
; screen address of the cell's line 0. Out: the 8 lines drawn in the order 0 1 3 2 6 7
; 5 4, DE on line 4, B on the last page read. Clobbers: A, F.
emitCell:       push de
                ld de,steps
                ld a,(fetchBits)
                rrca                ; line 0 is always read
                ld c,a
emitLoad:       ld (hl),OP_LD_A_BC
                inc hl
emitStore:      ld (hl),OP_LD_DE_A
                inc hl
                ld a,(de)
                or a
                jr z,emitDone       ; behind the seventh step
                ld (hl),OP_CB       ; the screen pointer to the next line
                inc hl
                ld (hl),a
                inc hl
                inc de
                rrc c
                jr nc,emitStore     ; the same glyph line again
                ld (hl),OP_INC_B    ; the next glyph page
                inc hl
                jr emitLoad
emitDone:       pop de
                jr gen
; The second byte behind OP_CB of each step from one line to the next.
steps:          defb 0xDA               ; SET 3,D: line 0 to 1
                defb 0xE2               ; SET 4,D: 1 to 3
                defb 0x9A               ; RES 3,D: 3 to 2
                defb 0xEA               ; SET 5,D: 2 to 6
                defb 0xDA               ; SET 3,D: 6 to 7
                defb 0xA2               ; RES 4,D: 7 to 5
                defb 0x9A               ; RES 3,D: 5 to 4

; The script. The 'D' loop's drawing comes back through IX. The 'O' loop: In: HL = the
; cell copy, DE = the screen, B = the first glyph page. Out: the whole copy drawn, then
; RET. Clobbers: A, BC, DE, HL, F.
genScript:      defb GEN_CELL       ; dDraw (this 0 also ends the steps)
                res 5,d             ; back to line 0
                jp (ix)
                defb GEN_O
                ld c,(hl)           ; O_LOOP
                defb GEN_CELL
                res 5,d
                ld b,GLYPHS / 256
                inc l
                inc e
                ld c,(hl)
                defb GEN_CELL
                res 5,d
                ld b,GLYPHS / 256
                inc l
                inc e
                jp nz,O_LOOP
                inc h
                inc d
                bit 3,d             ; behind the eighth page of cells?
                jp z,O_LOOP
                ret
genEnd:         defb GEN_END

; Copies the script from DE to HL, the marks done as they say.
; In: HL = where to write, DE = the script. Out: at GEN_END, interrupts on and on into
; pass. Clobbers: A, C, DE, HL, F.
gen:            ld a,(de)
                inc de
                cp GEN_END + 1
                jr c,genMark
                ld (hl),a
                inc hl
                jr gen
genMark:        or a
                jr z,emitCell       ; GEN_CELL
                ld hl,O_LOOP
                dec a
                jr z,gen            ; GEN_O
                ei                  ; GEN_END

; ---- play: every pass starts from glyph 0 in every cell ----
; In: the machine taken over, interrupts on. Out: never; plays the banks in a loop.
; bank: In: HL = a BankTable entry. record: In: HL = a record, the next entry on the
; stack; waits for the 40 ms of the record before, then unpacks and applies it.
pass:           ld hl,CELLS
                ld de,CELLS + 1
                ld bc,CELL_BLOCK - 1
                ld (hl),l
                ldir
                call drawCells
                if SOUND
passReady:      call SOUND_PASS     ; HL = the sound's bank table: bank 0's records behind it
                else
passReady:      ld hl,BankTable     ; glyph 0 everywhere: bank 0's first record next
                endif
bank:           call mapBank
                jr z,pass
                push hl             ; next entry
                ex de,hl            ; HL = P, the first record
                inc hl
                ld a,(hl)
                dec hl
                or a
                jr nz,record
                pop hl              ; nothing but the end mark: the banks behind are empty
                jr pass
recordDone:     pop hl              ; next record
                if SOUND
record:         call SOUND_WAIT     ; until 12 interrupts a record since the pass began
                defs 3, 0
recordStart:    defs 3, 0
                else
; IYL, the low half of IY, is read and set by instructions Zilog left undocumented
; (FD 7D, FD 2E n): every Z80 runs them, the CPC's included, and the machine model's core.
record:         ld a,iyl            ; the previous record's (or bank end's) 40 ms
                cp 12
                jr c,record
recordStart:    ld iyl,0
                endif
                inc hl
                ld a,(hl)           ; the kind letter: a record starts with a literal
                dec hl
                or a                ; never 0 but in the end mark (00 00) or a record of kind 0
                jr z,bankEnd
                push af
                ld de,RECORD
                cp 'O'
                jr nz,recordTo
                ld de,O_RECORD      ; its cells go straight onto the cell copy
                if SOUND
recordTo:       call SOUND_UNPACK   ; an 'S' record goes into the sound buffer
                else
recordTo:       call unpack         ; DE: behind the unpacked record
                endif
recordUnpacked: pop af              ; the kind
                push hl             ; next record
                ld hl,recordDone
                push hl             ; (SP = STACK_TOP - 6 while a record is applied)
                cp 'D'
                jp z,applyD
                cp 'N'
                jr z,applyN
recordOther:    cp 'O'              ; a run with inks per scene makes these 3 bytes a jump to
                ret nz              ; its palette code ('I' and unknown kinds: nothing changes)
; ---- 'O' (and a pass start): draws the 2048 bytes of the cell copy, the 48 behind the
; cells onto the screen bytes that are not shown.
; In: the cell copy. Out: the screen drawn, RET from the 'O' loop.
; Clobbers: A, BC, DE, HL, F.
drawCells:      ld hl,CELLS
                ld de,SCREEN
                ld b,GLYPHS / 256
                jp O_LOOP

bankEnd:        pop hl              ; next entry
                jr bank

; ---- 'N': first cell at PAYLOAD, window length at PAYLOAD + 2, XOR bytes behind; a
; changed cell is drawn by the 'D' loop's drawing, which comes back through IX.
; In: the unpacked record at RECORD, recordDone on the stack. Out: every changed cell
; stored and drawn, RET to recordDone. Clobbers: A, BC, DE, HL, IX, BC', HL', F.
applyN:         ld bc,(PAYLOAD + 2)
                ld hl,PAYLOAD + 4
                exx                 ; BC', HL': cells left, XOR bytes
                ld hl,(PAYLOAD)
                ld a,h
                add a,CELLS / 256
                ld h,a              ; HL: the cell copy
                add a,8
                ld d,a              ; D: the screen (E follows L)
                ld ix,nNext
nCell:          exx
                ld a,(hl)
                cpi                 ; HL' + 1, BC' - 1; P/V: cells left
                exx
                push af
                or a
                jr z,nNext          ; unchanged cell
                xor (hl)
                ld b,a
                jp dBack
nNext:          inc l
                jr nz,nMore
                inc h
                inc d
nMore:          pop af
                jp pe,nCell
                ret

; ---- unpacker ----
; In: HL = a packed record, DE = where it goes. Out: HL behind its end token, DE behind
; the unpacked bytes. Clobbers: A, AF', BC, F.
; A holds the group's flag bits not yet used, above a 1 that marks where they end; the
; carry is clear between tokens, so RRA shifts a 0 in behind them.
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
uNext:          rra
                jr nc,uLiteral
uMatch:         or a                ; only the end marker left: the group is over
                jr z,uFlags
                ex af,af'
                ld a,(hl)
                inc hl
                ld b,0
                cp 0x40
                jr nc,uHigh
                cp 0x20
                jr c,uBelow20
                ld c,(hl)           ; 0x20..0x3F, the most frequent: (t & 31) + 2 bytes at
                inc hl              ; distance x + 1
                sub 0x1F
; BC = distance - 1, A = length - 1; LDIR copies forward byte by byte, so an overlapping
; copy repeats the bytes it has just written. The next flag bit is read here: a literal
; goes straight to its LDI.
uCopy:          push hl
                ld h,d
                ld l,e
                scf
                sbc hl,bc
                ld c,a
                ld b,0
                inc bc
                ldir
                pop hl
                ex af,af'
                rra
                jr nc,uLiteral
                jr uMatch
uBelow20:       cp 0x10
                jr c,uLow
                ld c,(hl)           ; 0x10..0x1F: y + 1 bytes at distance (t & 15) * 256 + x + 1
                inc hl
                and 0x0F
                ld b,a
                ld a,(hl)
                inc hl
                jr uCopy
uHigh:          cp 0x80
                jr nc,u80
                and 0x3F            ; 0x40..0x7F: 2 bytes at distance (t & 63) + 1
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

; ---- interrupt: counts in IY, which nothing else uses.
; In: nothing. Out: IY + 1. Clobbers: nothing, flags included.
interrupt:      inc iy
                ei
                ret

fetchBits:      defb 0              ; bit j: the j-th line drawn is read from a new page

CodeEnd:
                if emitCell < dDraw + 41
                .error "the 'D' loop's drawing would cover the generator"
                endif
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
