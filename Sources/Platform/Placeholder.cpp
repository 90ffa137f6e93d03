namespace zorvik::platform {}
