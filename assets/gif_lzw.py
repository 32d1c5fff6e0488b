"""The LZW compression and data sub-blocks of a GIF89a image, shared by the asset generators.

Qt reads GIF but cannot write it, so the pictures are made by these small standard-library scripts.
"""


def lzw_codes(indices, min_code_size):
    """Yields (code, bit width) pairs for the GIF variant of LZW."""
    clear = 1 << min_code_size
    end = clear + 1

    def fresh():
        return {(i,): i for i in range(clear)}

    table = fresh()
    next_code = end + 1
    width = min_code_size + 1
    yield clear, width
    prefix = ()
    for index in indices:
        candidate = prefix + (index,)
        if candidate in table:
            prefix = candidate
            continue
        yield table[prefix], width
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            # The decoder widens its codes once the next free code no longer fits.
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            yield clear, width
            table = fresh()
            next_code = end + 1
            width = min_code_size + 1
        prefix = (index,)
    if prefix:
        yield table[prefix], width
    yield end, width


def pack_bits(codes):
    out = bytearray()
    acc = 0
    bits = 0
    for code, width in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)
