"""A small AVATAR level 0 terminal, enough to show the generator's .AVT screens.

    screen = AvatarScreen(80, 25)
    screen.feed(avt_bytes)
    screen.text()        # the rows as str (code page 437 decoded)
    screen.attr(x, y)    # attribute byte of a cell, positions from 0

Codes: 12 clears the screen, homes the cursor and sets attribute 3; 22, 1, a sets attribute
a (0 to 127, blinking off); 22, 2 turns blinking on (bit 7); 25, ch, n shows ch n times;
13 returns to column 0 and 10 moves down a row. Any other byte is a character. Writing past
the last column wraps first, as a terminal with a pending wrap does, so a line of exactly
80 characters followed by 13, 10 takes one row. Anything the generator never sends (an
unknown 22 command, a sequence cut short, a row below the screen) raises AvatarError.
"""

CLEAR = 12
COMMAND = 22
SET_ATTRIBUTE = 1
BLINK_ON = 2
REPEAT = 25
CR = 13
LF = 10
ATTRIBUTE_AFTER_CLEAR = 3
BLINK = 0x80


class AvatarError(Exception):
    pass


class AvatarScreen:
    def __init__(self, columns=80, rows=25):
        self.columns = columns
        self.rows = rows
        self.attribute = 7
        self.x = 0
        self.y = 0
        self._clear(self.attribute)

    def _clear(self, attribute):
        self.cells = [[(0x20, attribute)] * self.columns for _ in range(self.rows)]

    def _put(self, byte):
        if self.x >= self.columns:
            self.x = 0
            self._down()
        self.cells[self.y][self.x] = (byte, self.attribute)
        self.x += 1

    def _down(self):
        self.y += 1
        if self.y >= self.rows:
            raise AvatarError("output runs below row %d" % self.rows)

    def feed(self, data):
        i = 0
        n = len(data)

        def need(count):
            if i + count > n:
                raise AvatarError("sequence cut short at byte %d" % i)

        while i < n:
            byte = data[i]
            if byte == CLEAR:
                self.attribute = ATTRIBUTE_AFTER_CLEAR
                self._clear(self.attribute)
                self.x = self.y = 0
                i += 1
            elif byte == COMMAND:
                need(2)
                command = data[i + 1]
                if command == SET_ATTRIBUTE:
                    need(3)
                    if data[i + 2] >= BLINK:
                        raise AvatarError("attribute %d above 127 at byte %d" % (data[i + 2], i))
                    self.attribute = data[i + 2]
                    i += 3
                elif command == BLINK_ON:
                    self.attribute |= BLINK
                    i += 2
                else:
                    raise AvatarError("unknown command 22, %d at byte %d" % (command, i))
            elif byte == REPEAT:
                need(3)
                for _ in range(data[i + 2]):
                    self._put(data[i + 1])
                i += 3
            elif byte == CR:
                self.x = 0
                i += 1
            elif byte == LF:
                self._down()
                i += 1
            else:
                self._put(byte)
                i += 1

    def text(self):
        return [bytes(c for c, _ in row).decode("cp437") for row in self.cells]

    def attr(self, x, y):
        return self.cells[y][x][1]
