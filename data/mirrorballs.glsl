// The mirror balls on a page: seen from a fixed place in front of them, a
// page of "scale" (its aspect) by 2, in a room of their own: sky above, a
// chequered floor below.
import mirrorballs_trace;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	out vec2 page_position = vertex.xy*scale;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
// Eye 12 units in front of the group; the page's height shows about 10
// units there (chosen by eye, so the turning group keeps clear of the
// edges).
const vec3 eye = vec3(0.0, -12.0, 0.0);
const float focal = 2.4;

vec3 surroundings(vec3 dir)
{
	vec3 sky = mix(vec3(0.6, 0.45, 0.3), vec3(0.05, 0.12, 0.4), sqrt(max(dir.z, 0.0)));
	if(dir.z>=-0.02)
		return sky;
	vec2 tile = dir.xy/(-dir.z)*3.0;
	// Reflections reach here from diverging rays, where derivatives mean
	// nothing: the tiles' edges soften as they near the horizon instead.
	float w = min(0.02/(-dir.z), 0.5);
	vec2 f = smoothstep(vec2(0.5-w), vec2(0.5+w), fract(tile));
	float check = f.x+f.y-2.0*f.x*f.y;
	vec3 floor_color = mix(vec3(0.03), vec3(0.5), check);
	// The floor fades into the horizon's haze.
	return mix(floor_color, sky, exp(dir.z*12.0));
}

void main()
{
	vec3 dir = normalize(vec3(page_position.x, focal, page_position.y));
	frag_color = vec4(trace_balls(eye, dir), 1.0);
}
