// Greetings floating over the terrain: distance-field letters standing in
// the terrain's world, lit warm with a dark rim so they read against sky
// and land alike, and seen through the same valley clouds and haze as the
// land. "world_eye_matrix" is the camera's placement, which takes the eye
// into the world.
import kvt_interface;
import terrain_world;
import text_edge;

uniform mat4 world_eye_matrix;
uniform sampler2D font;

#pragma KVT stage(vertex)
void main()
{
	out vec2 glyph_coord = texcoord.xy;
	vec4 eye_position = eye_obj_matrix*vertex;
	out vec3 world_position = (world_eye_matrix*eye_position).xyz;
	gl_Position = projection_matrix*eye_position;
	passthrough;
}

#pragma KVT stage(fragment)
// Chosen by eye: a pale gold face and a dark violet rim.
const vec3 face_color = vec3(1.0, 0.78, 0.45);
const vec3 rim_color = vec3(0.03, 0.01, 0.05);

void main()
{
	float field = texture(font, glyph_coord).r;
	float face = glyph_coverage(field);
	// The rim: the field a little outside the outline.
	float outline = glyph_coverage(field+0.12);
	if(outline<=0.0)
		discard;
	vec3 eye = world_eye_matrix[3].xyz;
	vec4 air = air_between(eye, world_position);
	vec3 color = mix(rim_color, face_color*1.4, face);
	frag_color = vec4(color*air.a+air.rgb, outline);
}
